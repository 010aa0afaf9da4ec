// Text, CSV and JSON forms of the pool's rows and statistics.
#include "pool/pool_output.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace Pool {
namespace {

// A CSV field: quoted when it holds a separator, a quote or a line end.
void CsvField(std::string_view field, std::string& out) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

nlohmann::json Split(const std::string& list) {
    nlohmann::json parts = nlohmann::json::array();
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        parts.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

nlohmann::json NullIfEmpty(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

}  // namespace

std::string IsoTime(UnixTime time) {
    if (time == 0) {
        return {};
    }
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void RowWriter::Begin(std::string& out) {
    if (m_format == OutputFormat::Csv) {
        out +=
            "address,state,latency_ms,anonymity,anonymity_header,protocols,country,exit_address,outcome,last_check,"
            "first_seen,last_seen,times_seen,sources,new\n";
    } else if (m_format == OutputFormat::Json) {
        out += '[';
    }
}

void RowWriter::Row(const ProxyRow& row, std::string& out) {
    switch (m_format) {
        case OutputFormat::Txt:
            out += row.address;
            out += '\n';
            break;
        case OutputFormat::Csv: {
            const std::string fields[] = {row.address,
                                          row.state,
                                          row.latencyMs < 0 ? std::string() : std::to_string(row.latencyMs),
                                          row.anonymity,
                                          row.anonymityHeader,
                                          row.protocols,
                                          row.country,
                                          row.exitAddress,
                                          row.outcome,
                                          IsoTime(row.lastCheck),
                                          IsoTime(row.firstSeen),
                                          IsoTime(row.lastSeen),
                                          std::to_string(row.timesSeen),
                                          row.sources,
                                          row.isNew ? "1" : "0"};
            bool first = true;
            for (const std::string& field : fields) {
                if (!first) {
                    out += ',';
                }
                first = false;
                CsvField(field, out);
            }
            out += '\n';
            break;
        }
        case OutputFormat::Json: {
            const nlohmann::json object = {
                {"address", row.address},
                {"state", row.state},
                {"latency_ms", row.latencyMs < 0 ? nlohmann::json() : nlohmann::json(row.latencyMs)},
                {"anonymity", NullIfEmpty(row.anonymity)},
                {"anonymity_header", NullIfEmpty(row.anonymityHeader)},
                {"protocols", Split(row.protocols)},
                {"country", NullIfEmpty(row.country)},
                {"exit_address", NullIfEmpty(row.exitAddress)},
                {"outcome", NullIfEmpty(row.outcome)},
                {"last_check", NullIfEmpty(IsoTime(row.lastCheck))},
                {"first_seen", NullIfEmpty(IsoTime(row.firstSeen))},
                {"last_seen", NullIfEmpty(IsoTime(row.lastSeen))},
                {"times_seen", row.timesSeen},
                {"sources", Split(row.sources)},
                {"new", row.isNew}};
            out += m_first ? "\n" : ",\n";
            out += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            break;
        }
    }
    m_first = false;
}

void RowWriter::End(std::string& out) {
    if (m_format == OutputFormat::Json) {
        out += m_first ? "]\n" : "\n]\n";
    }
}

std::string StatsText(const PoolStats& stats) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%" PRId64 " proxies from %" PRId64 " harvests (latest %s)\n", stats.total,
                  stats.harvests, stats.lastHarvest == 0 ? "none" : IsoTime(stats.lastHarvest).c_str());
    text += line;
    auto section = [&](const char* title, const std::map<std::string, std::int64_t>& counts) {
        text += title;
        text += '\n';
        for (const auto& [name, count] : counts) {
            std::snprintf(line, sizeof line, "  %-14s %9" PRId64 "\n", name.c_str(), count);
            text += line;
        }
    };
    section("by state:", stats.byState);
    section("working, by anonymity:", stats.byAnonymity);
    section("working, by country:", stats.byCountry);
    text += "by source (listed, working, share working):\n";
    for (const PoolStats::SourceCount& source : stats.bySource) {
        std::snprintf(line, sizeof line, "  %-40.40s %9" PRId64 " %9" PRId64 " %6.1f%%\n", source.name.c_str(),
                      source.listed, source.working,
                      source.listed == 0 ? 0.0 : 100.0 * static_cast<double>(source.working) / source.listed);
        text += line;
    }
    return text;
}

std::string StatsJson(const PoolStats& stats) {
    nlohmann::json sources = nlohmann::json::array();
    for (const PoolStats::SourceCount& source : stats.bySource) {
        sources.push_back(
            {{"name", source.name},
             {"listed", source.listed},
             {"working", source.working},
             {"working_share",
              source.listed == 0 ? 0.0 : static_cast<double>(source.working) / static_cast<double>(source.listed)}});
    }
    const nlohmann::json object = {{"total", stats.total},
                                   {"harvests", stats.harvests},
                                   {"last_harvest", NullIfEmpty(IsoTime(stats.lastHarvest))},
                                   {"by_state", stats.byState},
                                   {"by_anonymity", stats.byAnonymity},
                                   {"by_country", stats.byCountry},
                                   {"by_source", sources}};
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace Pool
