// The harvest engine: the state that the window's thread and the worker threads share, and the
// engine object that a window owns to run harvests (Find, the four timers).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/harvest_window.h"
#include "engine/shuffle.h"
#include "engine/site_config.h"
#include "net/robot_internet.h"
#include "parse/item_sink.h"
#include "report/page_record.h"
#include "sources/source_list.h"
#include "store/exclusion_table.h"
#include "store/string_tree.h"

namespace Engine {

struct EngineOptions {
    SiteConfig sites = DefaultSiteConfig();
    Net::FetchSettings fetch;                        // its site-4 fields are filled from `sites`
    std::chrono::milliseconds startWait{30000};      // the dispatcher's wait for a worker's hand-shake
    std::chrono::milliseconds pagerWait{90000};      // the site-5 worker's wait for its pager
    std::chrono::milliseconds retryPause{500};       // before the second try of a download
    std::chrono::milliseconds longRetryPause{1000};  // the same for site 11's follow-up and the pager
    std::size_t maxListBytes = 64u << 20;            // decompressed size of a compressed list
    bool idlePriority = true;                        // workers run at the lowest priority
    std::vector<Sources::Source> sources;            // the user's lists, queued after the catalogue
};

// Counters of the harvest under HarvestLock, read together for display.
struct HarvestCounters {
    int queuedPages = 0;
    int RunningWorkers = 0;
    int AllFoundCount = 0;
    int ProgressPos = 0;
    int ProgressMax = 0;
};

// What the finish step found at the head of the reserve list.
enum class ReserveTake { Empty, Known, Taken };

// Everything a harvest's threads share. Held by shared_ptr: the engine, every worker and the
// pager keep it alive, so a worker that ends after its window closed touches nothing freed.
// The data are public and named as the harvest knows them; each says which lock guards it.
class EngineState final : public Parse::ItemSink, public std::enable_shared_from_this<EngineState> {
public:
    static constexpr int MaxWorkers = 10;

    explicit EngineState(EngineOptions options);
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    const EngineOptions& Options() const { return m_options; }
    Store::ExclusionTable& Exclusions() { return m_exclusions; }
    // A fetcher with the harvest's settings.
    Net::FetchSettings FetchSettings() const;

    // --- under HarvestLock, each one short step ---
    // +1 RunningWorkers and the head of PageQueue; nothing (and the count back) when empty.
    std::optional<std::string> TakePage();
    // -1 RunningWorkers, +1 ProgressPos unless it reached ProgressMax, + validCount found.
    void EndPage(int validCount);
    // The site-5 pager's pages: firstEntry at the tail, then "<entry>_<i>.html" for i = 2 ..
    // pageCount - 1 each at the head, at most MaxSite5Pages - 2 of them; ProgressMax grows by
    // their number. Returns ProgressMax.
    int QueueSite5Pages(const std::string& firstEntry, int pageCount);
    // Find's new queue: the leftovers of an ended harvest, then catalogue; the first
    // HeadEntryCount in their order, the rest shuffled. One hold of the lock, so that a pager
    // still running cannot queue pages in between that the exchange would drop. Resets the
    // counters (ProgressPos to 1) and returns ProgressMax, the queue's length.
    int StartQueue(std::vector<std::string> catalogue, RandomGenerator& random);
    HarvestCounters Counters();
    // A copy of PageQueue, head first.
    std::vector<std::string> QueuedPages();
    int AddFound(int count);  // returns the new AllFoundCount

    // --- under ItemListLock ---
    bool AcceptNew(const std::string& item) override;
    // AcceptNew for an item of a source: the tree keeps the source's tag with it.
    bool AcceptNewFrom(const std::string& item, std::uint16_t tag);
    // The protocol an accepted item speaks: its source's, http for the catalogue's; nothing for
    // an item this harvest did not accept.
    std::optional<Sources::Protocol> ProtocolOf(const std::string& item);
    // The source an accepted item came from (its index in Options().sources); nothing for the
    // catalogue's items and unknown ones.
    std::optional<std::size_t> SourceOf(const std::string& item);
    bool ReserveNew(const std::string& item) override;
    std::vector<std::string> TakeNewItems();
    // Every item accepted or held in reserve since Find, shown or not: what the pool records.
    std::vector<std::string> TakeHarvestedItems();
    ReserveTake TakeReserveItem(std::string& item);

    // The window, for the calls a worker thread makes: the task runs later on the window's
    // thread, or never if no window is attached by then.
    void AttachWindow(HarvestWindow* window);
    void PostToWindow(std::function<void(HarvestWindow&)> task);

    // What became of every page of the current (or last) harvest; a lock of its own.
    Report::PageLog& Pages() { return m_pages; }

    std::mutex HarvestLock;
    std::deque<std::string> PageQueue;  // HarvestLock
    int RunningWorkers = 0;             // HarvestLock
    int AllFoundCount = 0;              // HarvestLock
    int ProgressPos = 0;                // HarvestLock
    int ProgressMax = 0;                // HarvestLock

    std::mutex ItemListLock;
    std::deque<std::string> NewItemList;      // ItemListLock
    std::deque<std::string> ReserveList;      // ItemListLock
    std::vector<std::string> HarvestedItems;  // ItemListLock; may repeat a reserved item
    Store::CStringTree AddressTree;           // ItemListLock

    // The window's thread only.
    int RowNumber = 0;
    bool HarvestRunning = false;
    bool HarvestFinished = false;
    bool FinishStarted = false;

private:
    const EngineOptions m_options;
    Store::ExclusionTable m_exclusions;
    Report::PageLog m_pages;
    std::mutex m_windowLock;
    HarvestWindow* m_window = nullptr;  // m_windowLock
};

using WorkerProcedure = std::function<void(std::shared_ptr<EngineState>, std::shared_ptr<Event>)>;

// One page: takes the head of PageQueue, signals startEvent, downloads, runs the site's pre-step
// and recipe, and ends the page with balanced counters on every path.
void HarvestWorker(std::shared_ptr<EngineState> state, std::shared_ptr<Event> startEvent);

// Owned by a window and used on its thread only.
class HarvestEngine {
public:
    HarvestEngine(HarvestWindow& window, EngineOptions options = {}, WorkerProcedure worker = HarvestWorker);
    HarvestEngine(const HarvestEngine&) = delete;
    HarvestEngine& operator=(const HarvestEngine&) = delete;
    // Detaches the window; running workers finish on their own without it.
    ~HarvestEngine();

    // Reads the exclusion file on a thread of its own; the future tells 1 (read) or 0 (missing).
    std::future<int> StartExclusionLoader(std::filesystem::path file);

    // Find: resets the harvest, fills and reorders the page queue, seeds the address tree,
    // prepares the progress bar and arms the timers.
    void OnFind();
    // A timer tick; false for ids other than the harvest's four.
    bool OnTimer(int id);

    bool HarvestRunning() const { return m_state->HarvestRunning; }
    int ProxyNumber() const { return m_nProxyNumber; }
    int AllProxyNumber() const { return m_nAllProxyNumber; }
    EngineState& State() { return *m_state; }
    const SiteConfig& Sites() const { return m_state->Options().sites; }

private:
    void DispatchTick();
    void RefreshTick();
    void StallTick();
    void FinishTick();
    void ShowItem(const std::string& item, bool portTest);

    HarvestWindow& m_window;
    std::shared_ptr<EngineState> m_state;
    WorkerProcedure m_worker;
    RandomGenerator m_random;
    int m_nProxyNumber = 0;
    int m_nAllProxyNumber = 0;
};

// The four items every Find puts in the address tree so that they are never reported.
extern const char* const SeedItems[4];

}  // namespace Engine
