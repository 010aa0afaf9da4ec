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
    if (PassesAddressTest(page, item)) {
        OfferNew(page, item);
    }
    return GoesOn(page);
}

bool AcceptJoinedItem(Page& page, const std::string& item) {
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

}  // namespace Parse
