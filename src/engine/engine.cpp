// The shared state's short locked steps, the engine's life and Find.
#include "engine/engine.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "engine/catalogue.h"
#include "engine/limits.h"
#include "engine/source_pages.h"

namespace Engine {

// Find puts these into the address tree, so an identical harvested item counts as already known.
const char* const SeedItems[4] = {"0.0.0.0:80", "0.0.0.0:8080", "0.0.0.0:3128", "127.0.0.1:80"};

EngineState::EngineState(EngineOptions options) : m_options(std::move(options)) {}

// Starts from the configured fetch settings. The site-4 fragment is the first of site 4's
// fragments, or empty when there are none.
Net::FetchSettings EngineState::FetchSettings() const {
    Net::FetchSettings settings = m_options.fetch;
    const std::vector<std::string> site4 = m_options.sites.Fragments(4);
    settings.site4Fragment = site4.empty() ? std::string() : site4.front();
    settings.site4RefererHost = m_options.sites.Site4RefererHost();
    return settings;
}

// The worker is counted before the emptiness test and uncounted when the queue is empty, both in
// one hold of the lock. Counters therefore never sees a taken page without its worker.
std::optional<std::string> EngineState::TakePage() {
    std::lock_guard lock(HarvestLock);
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
    std::lock_guard lock(HarvestLock);
    --RunningWorkers;
    // The cap keeps the position from passing the range, since it starts at 1.
    if (ProgressPos < ProgressMax) {
        ++ProgressPos;
    }
    AllFoundCount += validCount;
}

int EngineState::QueueSite5Pages(const std::string& firstEntry, int pageCount) {
    std::string stem = firstEntry;
    // Every ".html" is removed. For example, "x/list.html" becomes "x/list", and the pages become
    // "x/list_4.html" and so on.
    for (std::size_t at; (at = stem.find(".html")) != std::string::npos;) {
        stem.erase(at, 5);
    }
    // Built before the lock is taken: their number comes from a page, and the lock holds up
    // every worker and the window's ticks. Page n - 1 leads, page 2 comes last.
    std::vector<std::string> pages;
    // For example, with pageCount 5 (below MaxSite5Pages) i runs 4, 3, 2. Inserting that batch at
    // the head takes _4 first. A pageCount of 3 or less adds none.
    for (int i = std::min(pageCount, MaxSite5Pages) - 1; i >= 2; --i) {
        pages.push_back(stem + "_" + std::to_string(i) + ".html");
    }
    std::lock_guard lock(HarvestLock);
    // The first page goes to the tail, while the numbered pages jump ahead of everything queued.
    PageQueue.push_back(firstEntry);
    PageQueue.insert(PageQueue.begin(), std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
    ProgressMax += 1 + static_cast<int>(pages.size());
    return ProgressMax;
}

HarvestCounters EngineState::Counters() {
    std::lock_guard lock(HarvestLock);
    return {static_cast<int>(PageQueue.size()), RunningWorkers, AllFoundCount, ProgressPos, ProgressMax};
}

// For example, with 145 catalogue entries and 3 leftovers, the queue holds the 3 leftovers and the
// first 7 catalogue entries in order, then 138 shuffled, then the sources.
int EngineState::StartQueue(std::vector<std::string> catalogue, RandomGenerator& random) {
    std::lock_guard lock(HarvestLock);
    // Leftovers of a harvest the stall timer ended come first and so fill the head places; its
    // sources are queued again below, in their place after the catalogue.
    std::erase_if(PageQueue, [](const std::string& entry) { return SourceIndexOf(entry).has_value(); });
    catalogue.insert(catalogue.begin(), std::make_move_iterator(PageQueue.begin()),
                     std::make_move_iterator(PageQueue.end()));
    // The min keeps a queue shorter than HeadEntryCount whole, with nothing left to shuffle.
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

std::vector<std::string> EngineState::QueuedPages() {
    std::lock_guard lock(HarvestLock);
    return {PageQueue.begin(), PageQueue.end()};
}

int EngineState::AddFound(int count) {
    std::lock_guard lock(HarvestLock);
    return AllFoundCount += count;
}

// Lookup and Insert share one hold of the lock, so two workers offering the same item cannot both
// accept it.
bool EngineState::AcceptNew(const std::string& item) {
    std::lock_guard lock(ItemListLock);
    if (AddressTree.Lookup(item)) {
        return false;
    }
    AddressTree.Insert(item);
    NewItemList.push_back(item);
    HarvestedItems.push_back(item);
    return true;
}

bool EngineState::AcceptNewFrom(const std::string& item, std::uint16_t tag) {
    std::lock_guard lock(ItemListLock);
    // Insert's result is the test: it fails when the tree already holds the item.
    if (!AddressTree.Insert(item, tag)) {
        return false;
    }
    NewItemList.push_back(item);
    HarvestedItems.push_back(item);
    return true;
}

std::optional<std::size_t> EngineState::SourceOf(const std::string& item) {
    std::lock_guard lock(ItemListLock);
    const Store::CStringTreeNode* node = AddressTree.Lookup(item);
    // Tags store the source index plus 1, and 0 marks a catalogue item. For example, tag 3 means
    // source 2.
    if (node == nullptr || node->m_nTag == 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(node->m_nTag - 1);
}

std::optional<Sources::Protocol> EngineState::ProtocolOf(const std::string& item) {
    {
        std::lock_guard lock(ItemListLock);
        // The lock is released before SourceOf, which takes ItemListLock itself.
        if (!AddressTree.Lookup(item)) {
            return std::nullopt;
        }
    }
    const std::optional<std::size_t> source = SourceOf(item);
    // An index past the sources list falls back to http, the same as a catalogue item.
    if (source && *source < m_options.sources.size()) {
        return m_options.sources[*source].protocol;
    }
    return Sources::Protocol::Http;
}

// The tree is only consulted and the item is not added to it, so one item can be reserved more
// than once until the finish step takes it.
bool EngineState::ReserveNew(const std::string& item) {
    std::lock_guard lock(ItemListLock);
    if (AddressTree.Lookup(item)) {
        return false;
    }
    ReserveList.push_back(item);
    HarvestedItems.push_back(item);
    return true;
}

std::vector<std::string> EngineState::TakeHarvestedItems() {
    std::lock_guard lock(ItemListLock);
    std::vector<std::string> items = std::move(HarvestedItems);
    // The moved-from vector is cleared so that it is surely empty for the next items.
    HarvestedItems.clear();
    return items;
}

std::vector<std::string> EngineState::TakeNewItems() {
    std::lock_guard lock(ItemListLock);
    std::vector<std::string> batch(std::make_move_iterator(NewItemList.begin()),
                                   std::make_move_iterator(NewItemList.end()));
    NewItemList.clear();
    return batch;
}

ReserveTake EngineState::TakeReserveItem(std::string& item) {
    std::lock_guard lock(ItemListLock);
    if (ReserveList.empty()) {
        return ReserveTake::Empty;
    }
    item = std::move(ReserveList.front());
    ReserveList.pop_front();
    // Known means the tree gained the item after it was reserved. Taken means this call inserted
    // it.
    return AddressTree.Insert(item) ? ReserveTake::Taken : ReserveTake::Known;
}

void EngineState::AttachWindow(HarvestWindow* window) {
    std::lock_guard lock(m_windowLock);
    m_window = window;
}

void EngineState::PostToWindow(std::function<void(HarvestWindow&)> task) {
    std::lock_guard lock(m_windowLock);
    if (HarvestWindow* window = m_window) {
        // The post happens under m_windowLock, so a detach cannot slip between reading m_window
        // and posting.
        window->PostToUi([window, task = std::move(task)] { task(*window); });
    }
}

// The state is shared so that workers and loaders can outlive this engine. Attaching lets their
// posts reach the window.
HarvestEngine::HarvestEngine(HarvestWindow& window, EngineOptions options, WorkerProcedure worker)
    : m_window(window), m_state(std::make_shared<EngineState>(std::move(options))), m_worker(std::move(worker)) {
    m_state->AttachWindow(&m_window);
}

// After the detach, tasks posted by workers still running are dropped.
HarvestEngine::~HarvestEngine() {
    m_state->AttachWindow(nullptr);
}

// The loader thread holds its own reference to the state, so the table it fills outlives this
// engine. The count reaches the caller through the future.
std::future<int> HarvestEngine::StartExclusionLoader(std::filesystem::path file) {
    std::packaged_task<int()> load(
        [state = m_state, file = std::move(file)] { return Store::ExclusionLoader(state->Exclusions(), file); });
    std::future<int> result = load.get_future();
    std::thread(std::move(load)).detach();
    return result;
}

// The order matters: lists are cleared before StartQueue builds the queue, and the tree is reset
// with its seeds before the timers start the dispatch of pages.
void HarvestEngine::OnFind() {
    EngineState& state = *m_state;
    state.FinishStarted = false;
    state.AttachWindow(&m_window);
    m_window.EnableFind(false);
    state.HarvestRunning = true;
    state.RowNumber = 0;
    state.HarvestFinished = false;
    m_window.RemoveAllRows();
    state.Pages().Clear();
    m_nProxyNumber = 0;
    m_nAllProxyNumber = 0;
    {
        std::lock_guard lock(state.ItemListLock);
        state.ReserveList.clear();
        state.HarvestedItems.clear();
    }

    const int queued = state.StartQueue(ExpandCatalogue(state.Options().sites), m_random);
    {
        std::lock_guard lock(state.ItemListLock);
        // Emptying the tree forgets the last harvest's items, and the seeds go back in straight
        // after.
        state.AddressTree.RemoveAll();
        for (const char* seed : SeedItems) {
            state.AddressTree.Insert(seed);
        }
    }

    // The range matches StartQueue's length, and the pager later grows ProgressMax beyond it.
    m_window.SetProgressRange(0, queued);
    m_window.SetProgressPos(0);
    m_window.SetProgressStep(1);
    m_window.SetBarColour({211, 1, 102});
    m_window.ArmTimer(DispatchTimer, 100);
    m_window.ArmTimer(RefreshTimer, 300);
    m_window.ArmTimer(StallTimer, 360000);
}

}  // namespace Engine
