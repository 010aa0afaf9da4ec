// The acceptance sequence: the candidate tests, the exclusion test, then the item sink's
// duplicate test and insertion in one step; the page's counters and its item cap.
#include "parse/acceptance.h"

#include <string_view>

#include "parse/primitives.h"
#include "store/exclusion_table.h"

namespace Parse {
namespace {

void Report(const Page& page, std::string_view item, Verdict verdict) {
    if (page.observer != nullptr) {
        page.observer->OnCandidate(item, verdict);
    }
}

// Steps 1 and 2 of the full test: a colon, then the address shape.
bool PassesAddressTest(const Page& page, const std::string& item) {
    if (item.find(':') == std::string::npos) {
        Report(page, item, Verdict::NoColon);
        return false;
    }
    if (!IsProxyAddress(item)) {
        Report(page, item, Verdict::NotAddress);
        return false;
    }
    return true;
}

// The exclusion test and the sink's step for a candidate that passed its shape test; counts
// the candidate.
void Offer(Page& page, const std::string& item, bool (ItemSink::*take)(const std::string&)) {
    if (page.exclusions.IsExcluded(item)) {
        ++page.ValidCount;
        Report(page, item, Verdict::Excluded);
        return;
    }
    const bool taken = (page.sink.*take)(item);
    ++page.ValidCount;
    if (taken) {
        ++page.PageCount;
    }
    Report(page, item, taken ? Verdict::Accepted : Verdict::Duplicate);
}

const Verdict NoColonVerdict = Verdict::NoColon;
const Verdict NotAddressVerdict = Verdict::NotAddress;

// True while the page is below its item cap: the row loop may go on.
bool GoesOn(const Page& page) {
    return page.PageCount < page.itemCap;
}

// Steps 3 to 5, offered to the new-item list. A page that is already at its cap takes nothing
// more, whichever loop calls.
void OfferNew(Page& page, const std::string& item) {
    if (GoesOn(page)) {
        Offer(page, item, &ItemSink::AcceptNew);
    }
}

}  // namespace

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Accepted:
            return "accepted";
        case Verdict::Duplicate:
            return "duplicate";
        case Verdict::Excluded:
            return "excluded";
        case Verdict::NoColon:
            return "rejected: no ':'";
        case Verdict::NotAddress:
            return "rejected: not an a.b.c.d:port address";
        case Verdict::NoMark:
            return "rejected: the recipe's mark is missing";
        case Verdict::NotDigits:
            return "rejected: not only digits, dots and colons";
    }
    return "unknown";
}

bool AcceptItem(Page& page, const std::string& item) {
    if (page.batch != nullptr && GoesOn(page)) {
        const Verdict* rejected = item.find(':') == std::string::npos ? &NoColonVerdict
                                  : !IsProxyAddress(item)             ? &NotAddressVerdict
                                                                      : nullptr;
        return page.batch->Add(item, rejected);
    }
    if (PassesAddressTest(page, item)) {
        OfferNew(page, item);
    }
    return GoesOn(page);
}

bool AcceptJoinedItem(Page& page, const std::string& item) {
    if (page.batch != nullptr && GoesOn(page)) {
        return page.batch->Add(item, IsProxyAddress(item) ? nullptr : &NotAddressVerdict);
    }
    if (IsProxyAddress(item)) {
        OfferNew(page, item);
    } else {
        Report(page, item, Verdict::NotAddress);
    }
    return GoesOn(page);
}

bool AcceptItemLoose(Page& page, const std::string& item, char mark) {
    if (item.find(mark) == std::string::npos) {
        Report(page, item, Verdict::NoMark);
    } else if (!IsDigitsDotsColons(item)) {
        Report(page, item, Verdict::NotDigits);
    } else {
        OfferNew(page, item);
    }
    return GoesOn(page);
}

void AcceptReserve(Page& page, const std::string& item) {
    if (PassesAddressTest(page, item)) {
        Offer(page, item, &ItemSink::ReserveNew);
    }
}

AcceptanceBatch::AcceptanceBatch(Page& page) : m_page(page) {
    m_candidates.reserve(BatchSize);
    m_offered.reserve(BatchSize);
    m_taken.resize(BatchSize);
    m_page.batch = this;
}

AcceptanceBatch::~AcceptanceBatch() {
    m_page.batch = nullptr;
    Settle();
}

bool AcceptanceBatch::Add(std::string item, const Verdict* rejected) {
    // The exclusion test needs no lock: it is done here, as the candidate comes.
    const Fate fate = rejected != nullptr                  ? Fate::Rejected
                      : m_page.exclusions.IsExcluded(item) ? Fate::Excluded
                                                           : Fate::Offered;
    m_candidates.push_back({std::move(item), fate, rejected != nullptr ? *rejected : Verdict::Accepted});
    if (m_candidates.size() < BatchSize) {
        return true;
    }
    return Settle();
}

bool AcceptanceBatch::Settle() {
    m_offered.clear();
    for (const Candidate& candidate : m_candidates) {
        if (candidate.fate == Fate::Offered) {
            m_offered.push_back(&candidate.item);
        }
    }
    const std::size_t room = GoesOn(m_page) ? static_cast<std::size_t>(m_page.itemCap - m_page.PageCount) : 0;
    const std::size_t offered =
        m_offered.empty() || room == 0 ? 0 : m_page.sink.AcceptNewBatch(m_offered, m_taken, room);

    std::size_t next = 0;
    for (const Candidate& candidate : m_candidates) {
        if (!GoesOn(m_page)) {
            break;
        }
        switch (candidate.fate) {
            case Fate::Rejected:
                Report(m_page, candidate.item, candidate.verdict);
                break;
            case Fate::Excluded:
                ++m_page.ValidCount;
                Report(m_page, candidate.item, Verdict::Excluded);
                break;
            case Fate::Offered: {
                if (next == offered) {
                    break;
                }
                const bool taken = m_taken[next++] != 0;
                ++m_page.ValidCount;
                m_page.PageCount += taken ? 1 : 0;
                Report(m_page, candidate.item, taken ? Verdict::Accepted : Verdict::Duplicate);
                break;
            }
        }
    }
    m_candidates.clear();
    return GoesOn(m_page);
}

}  // namespace Parse
