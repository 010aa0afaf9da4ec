// What a harvest's threads share: the page queue and the run counters under HarvestLock, the
// new-item and reserve lists and the address tree under ItemListLock. Every access is one of the
// short locked steps below, so no caller holds a lock across a download, a parse or a window
// update, and the two locks are never held together.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/harvest_window.h"
#include "engine/limits.h"
#include "engine/shuffle.h"
#include "engine/site_config.h"
#include "engine/thread_safety.h"
#include "engine/timings.h"
#include "net/robot_internet.h"
#include "parse/item_sink.h"
#include "report/page_record.h"
#include "sources/source_list.h"
#include "store/exclusion_table.h"
#include "store/string_tree.h"

namespace Engine {

struct EngineOptions {
    SiteConfig sites = DefaultSiteConfig();
    Net::FetchSettings fetch;  // its site-4 fields are filled from `sites`
    std::chrono::milliseconds startWait = StartWait;
    std::chrono::milliseconds pagerWait = PagerWait;
    std::chrono::milliseconds retryPause = RetryPause;
    std::chrono::milliseconds longRetryPause = LongRetryPause;
    std::size_t maxListBytes = MaxListBytes;
    bool idlePriority = true;              // workers run at the lowest priority
    std::vector<Sources::Source> sources;  // the user's lists, queued after the catalogue
    bool catalogue = true;                 // false: the sources only
};

// Counters of the harvest under HarvestLock, read together for display.
struct HarvestCounters {
    int queuedPages = 0;
    int RunningWorkers = 0;
    int AllFoundCount = 0;
    int ProgressPos = 0;
    int ProgressMax = 0;
};

// An item accepted or held in reserve, as VisitHarvested shows it: the source whose page gave it
// (its index in the harvest's sources; nothing for the catalogue's), and whether it is one of the
// reserve list's leftovers rather than in the address tree.
struct HarvestedItem {
    std::string_view text;
    std::optional<std::size_t> source;
    bool reserved = false;
};

// What the finish step found at the head of the reserve list.
enum class ReserveTake { Empty, Known, Taken };

// The four items every Find puts in the address tree so that they are never reported.
extern const char* const SeedItems[4];

// Held by shared_ptr: the engine, every worker and the pager keep it alive, so a worker that ends
// after its window closed touches nothing freed.
class EngineState final : public Parse::ItemSink, public std::enable_shared_from_this<EngineState> {
public:
    explicit EngineState(EngineOptions options);
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    const EngineOptions& Options() const { return m_options; }
    Store::ExclusionTable& Exclusions() { return m_exclusions; }
    // A fetcher with the harvest's settings.
    Net::FetchSettings FetchSettings() const;

    // --- under HarvestLock ---
    // Find's new queue: the leftovers of an ended harvest, then catalogue; the first
    // HeadEntryCount in their order, the rest shuffled; then the user's sources in their order
    // (a leftover source is queued again in its place). One hold of the lock, so that a pager
    // still running cannot queue pages in between that the exchange would drop. Resets the
    // counters (ProgressPos to 1) and returns ProgressMax, the queue's length.
    int StartQueue(std::vector<std::string> catalogue, RandomGenerator& random) HARVORA_EXCLUDES(HarvestLock);
    // entries at the tail; ProgressMax grows by their number.
    void QueuePages(std::vector<std::string> entries) HARVORA_EXCLUDES(HarvestLock);
    // The site-5 pager's pages: firstEntry at the tail, then "<entry>_<i>.html" for i = 2 ..
    // pageCount - 1 each at the head, at most MaxSite5Pages - 2 of them; ProgressMax grows by
    // their number. Returns ProgressMax.
    int QueueSite5Pages(const std::string& firstEntry, int pageCount) HARVORA_EXCLUDES(HarvestLock);
    // +1 RunningWorkers and the head of PageQueue; nothing (and the count back) when empty.
    std::optional<std::string> TakePage() HARVORA_EXCLUDES(HarvestLock);
    // -1 RunningWorkers, +1 ProgressPos unless it reached ProgressMax, + validCount found.
    void EndPage(int validCount) HARVORA_EXCLUDES(HarvestLock);
    // The stall tick gives the running workers up: RunningWorkers = 0.
    void ForgetRunningWorkers() HARVORA_EXCLUDES(HarvestLock);
    int AddFound(int count) HARVORA_EXCLUDES(HarvestLock);  // returns the new AllFoundCount
    HarvestCounters Counters() HARVORA_EXCLUDES(HarvestLock);
    // A copy of PageQueue, head first.
    std::vector<std::string> QueuedPages() HARVORA_EXCLUDES(HarvestLock);

    // --- under ItemListLock ---
    bool AcceptNew(const std::string& item) override HARVORA_EXCLUDES(ItemListLock);
    // AcceptNew for an item of a source: the tree keeps the source's tag with it.
    bool AcceptNewFrom(const std::string& item, std::uint16_t tag) HARVORA_EXCLUDES(ItemListLock);
    // A batch of AcceptNew (see ItemSink) in one hold of ItemListLock.
    std::size_t AcceptNewBatch(std::span<const std::string* const> items, std::span<std::uint8_t> taken,
                               std::size_t maxTaken) override HARVORA_EXCLUDES(ItemListLock);
    std::size_t AcceptNewBatchFrom(std::span<const std::string* const> items, std::span<std::uint8_t> taken,
                                   std::size_t maxTaken, std::uint16_t tag) HARVORA_EXCLUDES(ItemListLock);
    // The protocol an accepted item speaks: its source's, http for the catalogue's; nothing for
    // an item this harvest did not accept.
    std::optional<Sources::Protocol> ProtocolOf(const std::string& item) HARVORA_EXCLUDES(ItemListLock);
    // The source an accepted item came from (its index in Options().sources); nothing for the
    // catalogue's items and unknown ones.
    std::optional<std::size_t> SourceOf(const std::string& item) HARVORA_EXCLUDES(ItemListLock);
    bool ReserveNew(const std::string& item) override HARVORA_EXCLUDES(ItemListLock);
    // Every item accepted or held in reserve since Find, shown or not: what the pool records. One pass in one hold of
    // ItemListLock over the address tree (without its seeds), in address order, then over what is left of the reserve
    // list (which may repeat an item), so that no copy of the items is made for it; visit must not call back into the
    // state.
    void VisitHarvested(const std::function<void(const HarvestedItem&)>& visit) HARVORA_EXCLUDES(ItemListLock);
    // Find's reset: an empty reserve list, and the address tree holding the seeds only.
    void ResetItems() HARVORA_EXCLUDES(ItemListLock);
    // Empties NewItemList. The texts belong to the address tree and stay valid until the next
    // ResetItems. (Items a harvest ended by the stall timer leaves behind for the next Find to
    // show keep their tree alive until they are taken.)
    std::vector<std::string_view> TakeNewItems() HARVORA_EXCLUDES(ItemListLock);
    ReserveTake TakeReserveItem(std::string& item) HARVORA_EXCLUDES(ItemListLock);
    // A copy of ReserveList, head first.
    std::vector<std::string> ReserveItems() HARVORA_EXCLUDES(ItemListLock);

    // The window, for the calls a worker thread makes: the task runs later on the window's
    // thread, or never if no window is attached by then.
    void AttachWindow(HarvestWindow* window) HARVORA_EXCLUDES(m_windowLock);
    void PostToWindow(std::function<void(HarvestWindow&)> task) HARVORA_EXCLUDES(m_windowLock);

    // What became of every page of the current (or last) harvest; a lock of its own.
    Report::PageLog& Pages() { return m_pages; }

private:
    const EngineOptions m_options;
    Store::ExclusionTable m_exclusions;
    Report::PageLog m_pages;

    Mutex HarvestLock;
    std::deque<std::string> PageQueue HARVORA_GUARDED_BY(HarvestLock);
    int RunningWorkers HARVORA_GUARDED_BY(HarvestLock) = 0;
    int AllFoundCount HARVORA_GUARDED_BY(HarvestLock) = 0;
    int ProgressPos HARVORA_GUARDED_BY(HarvestLock) = 0;
    int ProgressMax HARVORA_GUARDED_BY(HarvestLock) = 0;

    Mutex ItemListLock;
    // Views of keys of AddressTree (or of a retired tree): an item is held once, by the tree.
    std::deque<std::string_view> NewItemList HARVORA_GUARDED_BY(ItemListLock);
    std::deque<std::string> ReserveList HARVORA_GUARDED_BY(ItemListLock);
    Store::CStringTree AddressTree HARVORA_GUARDED_BY(ItemListLock);
    // Trees of earlier harvests whose items NewItemList (or the batch last taken from it) may
    // still show; released by the first reset that finds NewItemList empty.
    std::vector<Store::CStringTree> RetiredTrees HARVORA_GUARDED_BY(ItemListLock);

    Mutex m_windowLock;
    HarvestWindow* m_window HARVORA_GUARDED_BY(m_windowLock) = nullptr;
};

}  // namespace Engine
