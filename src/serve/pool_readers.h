// The pool's read connections for the API, lent one request at a time. In WAL mode SQLite lets
// each read beside the others and beside a writer, so a long list or a count over a large pool
// holds up only the requests that wait for a connection, not every route.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pool/pool_store.h"

namespace Serve {

class PoolReaders {
public:
    // A borrowed connection, given back when the lease ends.
    class Lease {
    public:
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        Pool::PoolStore& operator*() const { return *m_store; }
        Pool::PoolStore* operator->() const { return m_store.get(); }

    private:
        friend class PoolReaders;
        Lease(PoolReaders& owner, std::unique_ptr<Pool::PoolStore> store) : m_owner(owner), m_store(std::move(store)) {}
        PoolReaders& m_owner;
        std::unique_ptr<Pool::PoolStore> m_store;
    };

    // count connections to an existing pool; nothing and the message when one cannot be opened.
    [[nodiscard]] static std::unique_ptr<PoolReaders> Open(const std::filesystem::path& file, std::size_t count,
                                                           std::string& error);
    PoolReaders(const PoolReaders&) = delete;
    PoolReaders& operator=(const PoolReaders&) = delete;

    // A connection of one's own; waits while every one is lent.
    [[nodiscard]] Lease Borrow();

private:
    PoolReaders() = default;
    void GiveBack(std::unique_ptr<Pool::PoolStore> store);

    std::mutex m_lock;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Pool::PoolStore>> m_idle;  // m_lock
};

}  // namespace Serve
