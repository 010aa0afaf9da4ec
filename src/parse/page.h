// One page as a recipe sees it: the text, the page's two counters and where its items go.
// Owned by one worker thread for one page.
#pragma once

#include <string_view>

#include "parse/item_sink.h"
#include "parse/page_text.h"

namespace Store {
class ExclusionTable;
}

namespace Parse {

class AcceptanceBatch;

constexpr int PageItemCap = 2000;

// What became of one candidate; reported to a CandidateObserver (the recipe debugger).
enum class Verdict {
    Accepted,
    Duplicate,
    Excluded,
    NoColon,     // no ":" in the candidate
    NotAddress,  // IsProxyAddress failed
    NoMark,      // loose test: the recipe's mark is missing
    NotDigits,   // loose test: something besides digits, dots and colons
};
const char* VerdictText(Verdict verdict);

class CandidateObserver {
public:
    virtual ~CandidateObserver() = default;
    virtual void OnCandidate(std::string_view item, Verdict verdict) = 0;
};

struct Page {
    Page(Parse::PageText text, ItemSink& sink, const Store::ExclusionTable& exclusions)
        : PageText(std::move(text)), sink(sink), exclusions(exclusions) {}

    Parse::PageText PageText;
    int PageCount = 0;          // accepted candidates
    int ValidCount = 0;         // accepted + duplicates + excluded
    int itemCap = PageItemCap;  // lifted only by benchmarks
    ItemSink& sink;
    const Store::ExclusionTable& exclusions;
    CandidateObserver* observer = nullptr;
    // Set while a pass gathers the page's candidates for one hold of the sink's lock (the
    // long lists of the generic recipes); null: each candidate is offered on its own.
    AcceptanceBatch* batch = nullptr;
};

}  // namespace Parse
