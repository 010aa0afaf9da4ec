// Lending the API's read connections.
#include "serve/pool_readers.h"

namespace Serve {

// Connections are opened one by one. The first that fails ends the call with nullptr, and error
// keeps that connection's message; any opened before it are freed along with readers.
std::unique_ptr<PoolReaders> PoolReaders::Open(const std::filesystem::path& file, std::size_t count,
                                               std::string& error) {
    std::unique_ptr<PoolReaders> readers(new PoolReaders());
    for (std::size_t i = 0; i < count; ++i) {
        auto store = Pool::PoolStore::Open(file, Pool::OpenMode::MustExist, error);
        if (!store) {
            return nullptr;
        }
        readers->m_idle.push_back(std::move(store));
    }
    return readers;
}

PoolReaders::Lease PoolReaders::Borrow() {
    std::unique_lock lock(m_lock);
    // The predicate is checked again on every wake, so a spurious wakeup, or a connection taken
    // first by another borrower, sends this caller back to waiting.
    m_returned.wait(lock, [&] { return !m_idle.empty(); });
    auto store = std::move(m_idle.back());
    m_idle.pop_back();
    // Lease cannot be copied, so it reaches the caller through C++17's guaranteed elision of the
    // returned prvalue.
    return Lease(*this, std::move(store));
}

void PoolReaders::GiveBack(std::unique_ptr<Pool::PoolStore> store) {
    {
        std::lock_guard lock(m_lock);
        m_idle.push_back(std::move(store));
    }
    // One connection came back, so one waiter is woken. This happens after the lock is released,
    // so that waiter does not block on it at once.
    m_returned.notify_one();
}

// This runs at the end of every lease, so a request that returns early still gives its connection
// back.
PoolReaders::Lease::~Lease() {
    m_owner.GiveBack(std::move(m_store));
}

}  // namespace Serve
