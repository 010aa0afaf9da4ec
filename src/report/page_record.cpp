// Page records, the verdict counter and the shared log.
#include "report/page_record.h"

#include <algorithm>

namespace Report {

const char* PageKindName(PageKind kind) {
    switch (kind) {
        case PageKind::Catalogue:
            return "catalogue";
        case PageKind::FollowUp:
            return "follow-up";
        case PageKind::ListFile:
            return "list file";
        case PageKind::Source:
            return "source";
    }
    // This default is reached only for a value outside the listed kinds.
    return "catalogue";
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::FetchFailed:
            return "fetch failed";
        case Outcome::TlsFailed:
            return "https verification failed";
        case Outcome::ParseFailed:
            return "parse failed";
        case Outcome::NotFinished:
            return "not finished";
    }
    // This default is reached only for a value outside the listed outcomes.
    return "ok";
}

std::string PageRecord::Owner() const {
    // Pages of a source are owned by the source's name, the others by their site number, for
    // example "site 3".
    return kind == PageKind::Source ? source : "site " + std::to_string(site);
}

void VerdictCounter::OnCandidate(std::string_view, Parse::Verdict verdict) {
    switch (verdict) {
        case Parse::Verdict::Accepted:
            ++m_record.accepted;
            break;
        case Parse::Verdict::Duplicate:
            ++m_record.duplicates;
            break;
        case Parse::Verdict::Excluded:
            ++m_record.excluded;
            break;
        // Every verdict other than the three above counts as rejected.
        default:
            ++m_record.rejected;
            break;
    }
}

namespace {

bool SamePage(const PageRecord& a, const PageRecord& b) {
    return a.kind == b.kind && a.url == b.url && a.source == b.source;
}

}  // namespace

void PageLog::Add(PageRecord record) {
    const std::lock_guard lock(m_lock);
    // With no placeholders left, the search is skipped and the record is simply appended.
    const auto mark = m_notFinished == 0
                          ? m_records.end()
                          : std::find_if(m_records.begin(), m_records.end(), [&record](const PageRecord& old) {
                                // A finished page takes the place of its not-finished placeholder,
                                // so it keeps its position in the log.
                                return old.outcome == Outcome::NotFinished && SamePage(old, record);
                            });
    if (mark != m_records.end()) {
        *mark = std::move(record);
        --m_notFinished;
    } else {
        m_records.push_back(std::move(record));
    }
    // Readers compare versions to tell whether the log changed before they take a Snapshot.
    ++m_version;
}

void PageLog::AddNotFinished(std::vector<PageRecord> pages) {
    const std::lock_guard lock(m_lock);
    for (PageRecord& page : pages) {
        // A page already in the log, finished or as a placeholder, is not added a second time.
        const bool recorded = std::any_of(m_records.begin(), m_records.end(),
                                          [&page](const PageRecord& old) { return SamePage(old, page); });
        if (!recorded) {
            page.outcome = Outcome::NotFinished;
            m_records.push_back(std::move(page));
            ++m_notFinished;
        }
    }
    // The version grows even when every page was already recorded.
    ++m_version;
}

void PageLog::Clear() {
    const std::lock_guard lock(m_lock);
    m_records.clear();
    m_notFinished = 0;
    ++m_version;
}

std::vector<PageRecord> PageLog::Snapshot() const {
    const std::lock_guard lock(m_lock);
    // The whole log is copied under the lock, so a caller reads it without holding the lock.
    return m_records;
}

std::uint64_t PageLog::Version() const {
    const std::lock_guard lock(m_lock);
    return m_version;
}

}  // namespace Report
