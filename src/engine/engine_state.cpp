// The shared state's short locked steps.
#include "engine/engine_state.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/catalogue.h"
#include "engine/source_pages.h"

namespace Engine {

// VisitHarvested skips exactly these keys, so they never appear in what is recorded.
const char* const SeedItems[4] = {"0.0.0.0:80", "0.0.0.0:8080", "0.0.0.0:3128", "127.0.0.1:80"};

EngineState::EngineState(EngineOptions options) : m_options(std::move(options)) {}

Net::FetchSettings EngineState::FetchSettings() const {
    Net::FetchSettings settings = m_options.fetch;
    const std::vector<std::string> site4 = m_options.sites.Fragments(4);
    settings.site4Fragment = site4.empty() ? std::string() : site4.front();
    settings.site4RefererHost = m_options.sites.Site4RefererHost();
    return settings;
}

// For example, with 20 catalogue entries and no leftovers, the first 10 keep their order and the
// other 10 are shuffled. Each source follows as SourceEntry(index, url).
int EngineState::StartQueue(std::vector<std::string> catalogue, RandomGenerator& random) {
    MutexLock lock(HarvestLock);
    // Leftovers of a harvest the stall timer ended come first and so fill the head places; its
    // sources are queued again below, in their place after the catalogue.
    std::erase_if(PageQueue, [](const std::string& entry) { return SourceIndexOf(entry).has_value(); });
    catalogue.insert(catalogue.begin(), std::make_move_iterator(PageQueue.begin()),
                     std::make_move_iterator(PageQueue.end()));
    const auto rest = catalogue.begin() + static_cast<std::ptrdiff_t>(std::min(catalogue.size(), HeadEntryCount));
    std::vector<std::string> shuffled(std::make_move_iterator(rest), std::make_move_iterator(catalogue.end()));
    ShuffleTexts(shuffled, random);
    catalogue.erase(rest, catalogue.end());
    PageQueue.assign(std::make_move_iterator(catalogue.begin()), std::make_move_iterator(catalogue.end()));
    PageQueue.insert(PageQueue.end(), std::make_move_iterator(shuffled.begin()),
                     std::make_move_iterator(shuffled.end()));
    // The user's sources after the catalogue, in their file's order.
    for (std::size_t index = 0; index < m_options.sources.size(); ++index) {
        PageQueue.push_back(SourceEntry(index, m_options.sources[index].url));
    }
    AllFoundCount = 0;
    ProgressMax = static_cast<int>(PageQueue.size());
    ProgressPos = 1;
    return ProgressMax;
}

// Appending at the tail and growing the range happen in one lock hold, so Counters sees both or
// neither.
void EngineState::QueuePages(std::vector<std::string> entries) {
    MutexLock lock(HarvestLock);
    PageQueue.insert(PageQueue.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    ProgressMax += static_cast<int>(entries.size());
}

// For example, with MaxSite5Pages 4 and pageCount 10, i runs from 3 down to 2. That queues _3 and
// _2 at the head and the first page at the tail, and ProgressMax grows by 3.
int EngineState::QueueSite5Pages(const std::string& firstEntry, int pageCount) {
    std::string stem = firstEntry;
    for (std::size_t at; (at = stem.find(".html")) != std::string::npos;) {
        stem.erase(at, 5);
    }
    // Built before the lock is taken: their number comes from a page, and the lock holds up
    // every worker and the window's ticks. Page n - 1 leads, page 2 comes last.
    std::vector<std::string> pages;
    for (int i = std::min(pageCount, MaxSite5Pages) - 1; i >= 2; --i) {
        pages.push_back(stem + "_" + std::to_string(i) + ".html");
    }
    MutexLock lock(HarvestLock);
    PageQueue.push_back(firstEntry);
    PageQueue.insert(PageQueue.begin(), std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
    ProgressMax += 1 + static_cast<int>(pages.size());
    return ProgressMax;
}

std::optional<std::string> EngineState::TakePage() {
    MutexLock lock(HarvestLock);
    ++RunningWorkers;
    if (PageQueue.empty()) {
        --RunningWorkers;
        return std::nullopt;
    }
    std::string entry = std::move(PageQueue.front());
    PageQueue.pop_front();
    return entry;
}

void EngineState::EndPage(int validCount) {
    MutexLock lock(HarvestLock);
    --RunningWorkers;
    if (ProgressPos < ProgressMax) {
        ++ProgressPos;
    }
    AllFoundCount += validCount;
}

// After this, EndPage calls from the workers that were given up still subtract from the count.
void EngineState::ForgetRunningWorkers() {
    MutexLock lock(HarvestLock);
    RunningWorkers = 0;
}

int EngineState::AddFound(int count) {
    MutexLock lock(HarvestLock);
    return AllFoundCount += count;
}

HarvestCounters EngineState::Counters() {
    MutexLock lock(HarvestLock);
    return {static_cast<int>(PageQueue.size()), RunningWorkers, AllFoundCount, ProgressPos, ProgressMax};
}

std::vector<std::string> EngineState::QueuedPages() {
    MutexLock lock(HarvestLock);
    return {PageQueue.begin(), PageQueue.end()};
}

bool EngineState::AcceptNew(const std::string& item) {
    // Tag 0 records that no source gave the item.
    return AcceptNewFrom(item, 0);
}

bool EngineState::AcceptNewFrom(const std::string& item, std::uint16_t tag) {
    MutexLock lock(ItemListLock);
    // The insertion is the lookup: it adds nothing when the tree holds the item.
    const Store::CStringTreeNode* node = AddressTree.Insert(item, tag);
    if (node == nullptr) {
        return false;
    }
    // The list keeps a view of the tree's own key, not of item, so it stays valid after the
    // caller's string is gone.
    NewItemList.push_back(node->Key());
    return true;
}

std::size_t EngineState::AcceptNewBatch(std::span<const std::string* const> items, std::span<std::uint8_t> taken,
                                        std::size_t maxTaken) {
    return AcceptNewBatchFrom(items, taken, maxTaken, 0);
}

// Returns how many items were offered, not how many were taken. For example, with 5 items and
// maxTaken 2, takes at 0 and 2 stop the loop there: the result is 3, taken[0..2] becomes 1, 0, 1,
// and taken[3..4] is left untouched. taken must cover every offered index.
std::size_t EngineState::AcceptNewBatchFrom(std::span<const std::string* const> items, std::span<std::uint8_t> taken,
                                            std::size_t maxTaken, std::uint16_t tag) {
    std::size_t accepted = 0;
    std::size_t offered = 0;
    MutexLock lock(ItemListLock);
    for (; offered < items.size() && accepted < maxTaken; ++offered) {
        const Store::CStringTreeNode* node = AddressTree.Insert(*items[offered], tag);
        taken[offered] = node != nullptr ? 1 : 0;
        if (node != nullptr) {
            NewItemList.push_back(node->Key());
            ++accepted;
        }
    }
    return offered;
}

std::optional<std::size_t> EngineState::SourceOf(const std::string& item) {
    MutexLock lock(ItemListLock);
    const Store::CStringTreeNode* node = AddressTree.Lookup(item);
    if (node == nullptr || node->m_nTag == 0) {
        return std::nullopt;
    }
    // Undoes the +1 of the stored tag.
    return static_cast<std::size_t>(node->m_nTag - 1);
}

std::optional<Sources::Protocol> EngineState::ProtocolOf(const std::string& item) {
    {
        MutexLock lock(ItemListLock);
        if (!AddressTree.Lookup(item)) {
            return std::nullopt;
        }
    }
    const std::optional<std::size_t> source = SourceOf(item);
    if (source && *source < m_options.sources.size()) {
        return m_options.sources[*source].protocol;
    }
    return Sources::Protocol::Http;
}

// Here the item is only checked against the tree and queued in reserve, without being counted in
// any other list.
bool EngineState::ReserveNew(const std::string& item) {
    MutexLock lock(ItemListLock);
    if (AddressTree.Lookup(item)) {
        return false;
    }
    ReserveList.push_back(item);
    return true;
}

void EngineState::VisitHarvested(const std::function<void(const HarvestedItem&)>& visit) {
    MutexLock lock(ItemListLock);
    AddressTree.VisitInOrder([&visit](const Store::CStringTreeNode& node) {
        // Each key is compared with the four seeds, so a seed is skipped and every other key is
        // passed on with its source.
        if (std::find(std::begin(SeedItems), std::end(SeedItems), node.Key()) == std::end(SeedItems)) {
            visit({node.Key(), node.m_nTag == 0 ? std::nullopt : std::optional<std::size_t>(node.m_nTag - 1), false});
        }
    });
    // Reserve items the finish step did not take (those it took are in the tree now).
    for (const std::string& item : ReserveList) {
        if (!AddressTree.Lookup(item)) {
            visit({item, std::nullopt, true});
        }
    }
}

void EngineState::ResetItems() {
    MutexLock lock(ItemListLock);
    ReserveList.clear();
    // When NewItemList is empty, no view of it points into any tree, so the retired trees and the
    // current one are all released.
    if (NewItemList.empty()) {
        RetiredTrees.clear();
        AddressTree.RemoveAll();
    } else {
        // Otherwise the tree is retired rather than emptied, so the views NewItemList holds keep
        // their tree behind them.
        RetiredTrees.push_back(std::move(AddressTree));
        AddressTree = Store::CStringTree();
    }
    for (const char* seed : SeedItems) {
        AddressTree.Insert(seed);
    }
}

std::vector<std::string_view> EngineState::TakeNewItems() {
    MutexLock lock(ItemListLock);
    // Only the views are copied, and the texts stay in the tree.
    std::vector<std::string_view> batch(NewItemList.begin(), NewItemList.end());
    NewItemList.clear();
    return batch;
}

ReserveTake EngineState::TakeReserveItem(std::string& item) {
    MutexLock lock(ItemListLock);
    if (ReserveList.empty()) {
        return ReserveTake::Empty;
    }
    item = std::move(ReserveList.front());
    ReserveList.pop_front();
    return AddressTree.Insert(item) ? ReserveTake::Taken : ReserveTake::Known;
}

// A copy made under the lock, so the caller can read it without the lock.
std::vector<std::string> EngineState::ReserveItems() {
    MutexLock lock(ItemListLock);
    return {ReserveList.begin(), ReserveList.end()};
}

void EngineState::AttachWindow(HarvestWindow* window) {
    MutexLock lock(m_windowLock);
    m_window = window;
}

void EngineState::PostToWindow(std::function<void(HarvestWindow&)> task) {
    MutexLock lock(m_windowLock);
    if (HarvestWindow* window = m_window) {
        window->PostToUi([window, task = std::move(task)] { task(*window); });
    }
}

}  // namespace Engine
