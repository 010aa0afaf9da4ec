// The list read on one thread and formatted on another, rows handed over in batches.
#include "pool/list_stream.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "pool/pool_output.h"

namespace Pool {
namespace {

// Rows handed over at a time: the handover (a lock and a wake-up) is rare beside the rows' work.
constexpr std::size_t BatchRows = 512;
// Batches in flight: one being read, one being formatted, one ready; about a megabyte in all,
// whatever the length of the list.
constexpr std::size_t BatchesInFlight = 3;

// The texts of a batch's rows, copied as read: room for a batch of ordinary rows (about 150 bytes
// each); a longer row (a proxy many sources list) gets a batch of its own, made as large as it needs.
constexpr std::size_t BatchTextBytes = 256 * 1024;

// Every text of a row, to copy it out of the file's memory into a batch.
constexpr std::string_view ProxyRowView::*const TextFields[] = {
    &ProxyRowView::address,   &ProxyRowView::protocol,  &ProxyRowView::state,           &ProxyRowView::outcome,
    &ProxyRowView::protocols, &ProxyRowView::anonymity, &ProxyRowView::anonymityHeader, &ProxyRowView::exitAddress,
    &ProxyRowView::country,   &ProxyRowView::sources,   &ProxyRowView::tampered};

// Rows as views into the batch's own text, which never grows while it holds rows, so no view moves.
// Copying a row is a few short copies into one buffer: nothing is allocated once warm.
struct Batch {
    std::vector<ProxyRowView> rows = std::vector<ProxyRowView>(BatchRows);
    std::string text;
    std::size_t count = 0;

    Batch() { text.reserve(BatchTextBytes); }
    void Clear() {
        count = 0;
        text.clear();
    }
    static std::size_t TextSize(const ProxyRowView& row) {
        std::size_t size = 0;
        for (const auto field : TextFields) {
            size += (row.*field).size();
        }
        return size;
    }
    bool Fits(std::size_t textSize) const { return text.size() + textSize <= text.capacity(); }
    // The caller made sure the row's texts fit (Fits, or an empty batch grown with MakeRoom).
    void Add(const ProxyRowView& row) {
        ProxyRowView& kept = rows[count++];
        kept = row;
        for (const auto field : TextFields) {
            const std::size_t at = text.size();
            text.append(kept.*field);
            kept.*field = std::string_view(text.data() + at, (kept.*field).size());
        }
    }
    void MakeRoom(std::size_t textSize) { text.reserve(std::max(textSize, BatchTextBytes)); }
};

// Batches go from the reader to the formatter full and come back empty.
class Handover {
public:
    Handover() {
        for (Batch& batch : m_batches) {
            m_empty.push_back(&batch);
        }
    }

    // The reader's side. nullptr: the formatter stopped, read no further.
    Batch* TakeEmpty() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_stopped || !m_empty.empty(); });
        if (m_stopped) {
            return nullptr;
        }
        Batch* batch = m_empty.front();
        m_empty.pop_front();
        batch->Clear();
        return batch;
    }
    void PassFull(Batch* batch) {
        std::lock_guard lock(m_lock);
        m_full.push_back(batch);
        m_changed.notify_all();
    }
    void Finish() {
        std::lock_guard lock(m_lock);
        m_finished = true;
        m_changed.notify_all();
    }

    // The formatter's side. nullptr: the reader finished and every batch was taken.
    Batch* TakeFull() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_finished || !m_full.empty(); });
        if (m_full.empty()) {
            return nullptr;
        }
        Batch* batch = m_full.front();
        m_full.pop_front();
        return batch;
    }
    void GiveBack(Batch* batch) {
        std::lock_guard lock(m_lock);
        m_empty.push_back(batch);
        m_changed.notify_all();
    }
    void Stop() {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    std::array<Batch, BatchesInFlight> m_batches;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Batch*> m_empty;  // m_lock
    std::deque<Batch*> m_full;   // m_lock
    bool m_finished = false;     // m_lock
    bool m_stopped = false;      // m_lock
};

}  // namespace

ListStreamResult StreamList(PoolStore& store, const ListQuery& query, UnixTime now, std::size_t chunk,
                            const std::function<bool(std::string_view)>& write) {
    Handover handover;
    bool stopped = false;  // the formatter's own until it is joined
    auto format = [&] {
        RowWriter writer(query.format);
        std::string out;
        writer.Begin(out);
        while (Batch* batch = handover.TakeFull()) {
            for (std::size_t i = 0; i < batch->count && !stopped; ++i) {
                writer.Row(batch->rows[i], out);
                if (out.size() >= chunk) {
                    stopped = !write(out);
                    out.clear();
                }
            }
            handover.GiveBack(batch);
            if (stopped) {
                handover.Stop();
            }
        }
        writer.End(out);
        if (!stopped && !out.empty()) {
            stopped = !write(out);
        }
    };
    ListStreamResult result;
    std::thread formatter;
    try {
        formatter = std::thread(format);
    } catch (const std::system_error& error) {
        // Out of threads (a process limit): said, not crashed on; nothing was written.
        result.read = {SQLITE_ERROR, std::string("no thread to format the list: ") + error.what()};
        return result;
    }
    Batch* filling = nullptr;
    result.read = store.List(query, now, [&](const ProxyRowView& row) {
        const std::size_t textSize = Batch::TextSize(row);
        if (filling != nullptr && !filling->Fits(textSize)) {
            handover.PassFull(filling);
            filling = nullptr;
        }
        if (filling == nullptr) {
            if ((filling = handover.TakeEmpty()) == nullptr) {
                return false;
            }
            if (!filling->Fits(textSize)) {
                filling->MakeRoom(textSize);
            }
        }
        filling->Add(row);
        if (filling->count == BatchRows) {
            handover.PassFull(filling);
            filling = nullptr;
        }
        return true;
    });
    if (filling != nullptr && filling->count > 0) {
        handover.PassFull(filling);
    }
    handover.Finish();
    formatter.join();
    result.stopped = stopped;
    return result;
}

}  // namespace Pool
