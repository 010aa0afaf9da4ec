// A list query's rows as text in the query's format, for `pool list` and `GET /proxies`. The pool
// is read on the calling thread while a thread of its own formats the rows: reading a row and
// writing it as JSON cost about the same, so a long list takes about half the time on two cores.
// The text is the same as one thread's: the rows keep the pool's order.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "pool/list_query.h"
#include "pool/pool_store.h"

namespace Pool {

struct ListStreamResult {
    SqlStatus read;        // what reading the pool came to
    bool stopped = false;  // write returned false: the rest was neither read nor written
};

// Hands the text (header, rows, closing bracket) to write in pieces of at least chunk bytes, the
// last one shorter. write is called on the formatting thread, one call at a time.
[[nodiscard]] ListStreamResult StreamList(PoolStore& store, const ListQuery& query, UnixTime now, std::size_t chunk,
                                          const std::function<bool(std::string_view text)>& write);

}  // namespace Pool
