// The acceptance sequence every recipe's rows end with: address test, exclusion test, then the
// duplicate test and insertion in one step of the item sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parse/page.h"

namespace Parse {

// True while the row loop may go on; false once the page reached its item cap.
[[nodiscard]] bool AcceptItem(Page& page, const std::string& item);
// For recipes that build the item with JoinIpPort: no colon test.
[[nodiscard]] bool AcceptJoinedItem(Page& page, const std::string& item);
// The looser test: item must contain mark ("." or ":") and be all digits once dots and colons
// are deleted; no length limit, no count of dots.
[[nodiscard]] bool AcceptItemLoose(Page& page, const std::string& item, char mark);
// Site 55's reserve list: the candidate goes to the reserve list, not the address tree.
void AcceptReserve(Page& page, const std::string& item);

// While it lives, AcceptItem and AcceptJoinedItem on its page gather the candidates and give
// them to the item sink BatchSize at a time, so that a long list takes the sink's lock once a
// batch instead of once an item. Verdicts, counters and the item cap come out exactly as one
// candidate at a time would give them: a batch is settled in order, and what follows the
// candidate that reached the cap is dropped unseen, as the row loop would have stopped there.
class AcceptanceBatch {
public:
    // Candidates a batch gathers: their lookups and insertions are one hold of the sink's lock,
    // which other workers wait for, so a batch stays short (well under a millisecond).
    static constexpr std::size_t BatchSize = 256;

    explicit AcceptanceBatch(Page& page);
    AcceptanceBatch(const AcceptanceBatch&) = delete;
    AcceptanceBatch& operator=(const AcceptanceBatch&) = delete;
    ~AcceptanceBatch();

    // A candidate that passed its shape test, or failed it (rejected = its verdict). True while
    // the page is below its cap, as far as the settled batches tell.
    bool Add(std::string item, const Verdict* rejected);
    // Settles the gathered candidates; true while the page is below its cap.
    bool Settle();

private:
    enum class Fate : std::uint8_t { Rejected, Excluded, Offered };
    struct Candidate {
        std::string item;
        Fate fate;
        Verdict verdict;  // of a rejected candidate
    };

    Page& m_page;
    std::vector<Candidate> m_candidates;
    std::vector<const std::string*> m_offered;
    std::vector<std::uint8_t> m_taken;
};

}  // namespace Parse
