// Test helpers for the recipes: an ItemSink over a private address tree (what the engine does
// under its item-list lock, with a mutex of its own here), an observer that records every
// verdict, and a page bench that runs a recipe or loop over a text and hands back the items.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/item_sink.h"
#include "parse/page.h"
#include "store/exclusion_table.h"
#include "store/string_tree.h"

namespace TestSupport {

class FakeSink : public Parse::ItemSink {
public:
    bool AcceptNew(const std::string& item) override;
    bool ReserveNew(const std::string& item) override;

    // Puts an item into the tree without listing it, as a seed or an earlier page's find.
    void Seed(const std::string& item);
    std::vector<std::string> NewItems() const;
    std::vector<std::string> ReserveItems() const;

private:
    mutable std::mutex m_lock;
    Store::CStringTree m_tree;
    std::vector<std::string> m_newItems;
    std::vector<std::string> m_reserveItems;
};

class RecordingObserver : public Parse::CandidateObserver {
public:
    void OnCandidate(std::string_view item, Parse::Verdict verdict) override;

    std::vector<std::pair<std::string, Parse::Verdict>> candidates;
};

// One page over a fresh sink; exclusions are empty unless Exclude() loaded some.
class PageBench {
public:
    explicit PageBench(std::string text);
    PageBench(const PageBench&) = delete;
    PageBench& operator=(const PageBench&) = delete;

    // Loads exclusion lines (the exclude.txt format) through a temporary file.
    void Exclude(std::string_view lines);

    FakeSink sink;
    Store::ExclusionTable exclusions;
    RecordingObserver observer;
    Parse::Page page;
};

// The items site's recipe accepts from text (new items, or reserve items for the reserve list).
std::vector<std::string> RunRecipe(int site, std::string text);

}  // namespace TestSupport
