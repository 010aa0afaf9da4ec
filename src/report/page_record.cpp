// Page records, the verdict counter and the shared log.
#include "report/page_record.h"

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
    }
    return "ok";
}

std::string PageRecord::Owner() const {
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
        default:
            ++m_record.rejected;
            break;
    }
}

void PageLog::Add(PageRecord record) {
    const std::lock_guard lock(m_lock);
    m_records.push_back(std::move(record));
    ++m_version;
}

void PageLog::Clear() {
    const std::lock_guard lock(m_lock);
    m_records.clear();
    ++m_version;
}

std::vector<PageRecord> PageLog::Snapshot() const {
    const std::lock_guard lock(m_lock);
    return m_records;
}

std::uint64_t PageLog::Version() const {
    const std::lock_guard lock(m_lock);
    return m_version;
}

}  // namespace Report
