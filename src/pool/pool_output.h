// The pool's rows and statistics as text for people and programs: txt (one ip:port a line),
// csv (a header line, then one row a proxy) and json; shared by `pool list`, `pool stats` and serve.
#pragma once

#include <string>

#include "pool/list_query.h"
#include "pool/pool_store.h"

namespace Pool {

// Appends a list in pieces, so that a million rows can be streamed instead of held. Rows are
// written from fixed keys straight into the text: nothing is allocated per row.
class RowWriter {
public:
    explicit RowWriter(OutputFormat format) : m_format(format) {}
    void Begin(std::string& out);
    void Row(const ProxyRowView& row, std::string& out);
    void Row(const ProxyRow& row, std::string& out);
    void End(std::string& out);

private:
    OutputFormat m_format;
    bool m_first = true;
};

// "2026-12-13T04:00:57Z"; empty for 0 (never).
[[nodiscard]] std::string IsoTime(UnixTime time);
// The same, appended (0 too: the caller decides what never looks like).
void AppendIsoTime(UnixTime time, std::string& out);

[[nodiscard]] std::string StatsText(const PoolStats& stats);
[[nodiscard]] std::string StatsJson(const PoolStats& stats);

}  // namespace Pool
