// Text, CSV and JSON forms of the pool's rows and statistics.
#include "pool/pool_output.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace Pool {
namespace {

// A CSV field: quoted when it holds a separator, a quote or a line end.
void CsvField(std::string_view field, std::string& out) {
    // A field with no comma, quote or line end is copied as it is. Otherwise it is wrapped in
    // quotes with each quote doubled, so a"b becomes "a""b".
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

void AppendNumber(std::int64_t value, std::string& out) {
    // 24 characters hold any int64 in decimal (at most 20 with the sign), so to_chars never runs
    // out of room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A JSON string. Nearly every value is printable ASCII without quotes or backslashes and goes in
// as it is; anything else is escaped by nlohmann's serializer, which replaces invalid UTF-8.
void JsonString(std::string_view text, std::string& out) {
    // Bytes outside 0x20 to 0x7e fail this test whether char is signed or not, so control
    // characters and every non-ASCII byte take the nlohmann path. Its dump, with ensure_ascii off,
    // keeps valid UTF-8 as it is and swaps invalid bytes for the replacement character.
    const bool plain =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonStringOrNull(std::string_view text, std::string& out) {
    // An empty text stands for an absent value and is written as null.
    if (text.empty()) {
        out += "null";
    } else {
        JsonString(text, out);
    }
}

void JsonTimeOrNull(UnixTime time, std::string& out) {
    // Time 0 marks a time never set and is written as null; any other time is written in ISO form
    // inside quotes.
    if (time == 0) {
        out += "null";
        return;
    }
    out += '"';
    AppendIsoTime(time, out);
    out += '"';
}

// A comma-separated list as a JSON array of its parts ("" is the empty array).
void JsonList(std::string_view list, std::string& out) {
    out += '[';
    std::size_t start = 0;
    // Each part runs to the next comma or to the end, and a comma is written before every part but
    // the first. "http,socks5" gives ["http","socks5"] and "a,,b" keeps the empty middle part. A
    // trailing comma adds nothing, because the loop stops at the end.
    while (start < list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (start != 0) {
            out += ',';
        }
        JsonString(list.substr(start, comma - start), out);
        start = comma + 1;
    }
    out += ']';
}

nlohmann::json NullIfEmpty(const std::string& text) {
    // Used for last_harvest, whose IsoTime is empty for time 0, so a pool never harvested reports
    // null.
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

}  // namespace

void AppendIsoTime(UnixTime time, std::string& out) {
    using namespace std::chrono;
    // The day is the floor of the time, so the remainder handed to hh_mm_ss is within one day. For
    // example, 86461 gives day 1970-01-02 and clock 00:01:01, written as 1970-01-02T00:01:01Z.
    const sys_seconds at{seconds{time}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    // The year takes at least four digits; the rest are two each, at fixed places.
    char text[40];
    char* end = text;
    const int year = static_cast<int>(date.year());
    // Pads years 0 to 999 with zeros to four digits: 987 gets one zero and 5 gets three ("0005").
    // The years 2024 and below zero get none.
    for (int width = 1000; year >= 0 && year < width && width > 1; width /= 10) {
        *end++ = '0';
    }
    end = std::to_chars(end, text + 16, year).ptr;
    // Each call writes the separator and exactly two digits; month, day, hour, minute and second
    // all stay below 100.
    auto two = [&](char separator, unsigned value) {
        *end++ = separator;
        *end++ = static_cast<char>('0' + value / 10);
        *end++ = static_cast<char>('0' + value % 10);
    };
    two('-', static_cast<unsigned>(date.month()));
    two('-', static_cast<unsigned>(date.day()));
    two('T', static_cast<unsigned>(clock.hours().count()));
    two(':', static_cast<unsigned>(clock.minutes().count()));
    two(':', static_cast<unsigned>(clock.seconds().count()));
    *end++ = 'Z';
    out.append(text, end);
}

std::string IsoTime(UnixTime time) {
    // Time 0 gives the empty string, which NullIfEmpty turns into null.
    std::string text;
    if (time != 0) {
        AppendIsoTime(time, text);
    }
    return text;
}

void RowWriter::Begin(std::string& out) {
    // Txt has no header. CSV's header names the sixteen columns that Row writes, in the same
    // order, and JSON opens the array that End closes.
    if (m_format == OutputFormat::Csv) {
        out +=
            "address,state,latency_ms,anonymity,revealing_header,protocols,country,exit_address,outcome,last_check,"
            "first_seen,last_seen,times_seen,sources,new,tampered\r\n";
    } else if (m_format == OutputFormat::Json) {
        out += '[';
    }
}

void RowWriter::Row(const ProxyRow& row, std::string& out) {
    // The owned row is written through its view, so both kinds of row give the same text.
    Row(static_cast<ProxyRowView>(row), out);
}

void RowWriter::Row(const ProxyRowView& row, std::string& out) {
    switch (m_format) {
        case OutputFormat::Txt:
            out += row.address;
            out += '\n';
            break;
        case OutputFormat::Csv: {
            // Numbers and times hold no separator: they go in as they are.
            auto time = [&](UnixTime at) {
                // The lambda writes the time, or nothing for 0, and then the comma after it, so
                // the three times and times_seen follow without separate commas.
                if (at != 0) {
                    AppendIsoTime(at, out);
                }
                out += ',';
            };
            CsvField(row.address, out);
            out += ',';
            CsvField(row.state, out);
            out += ',';
            // A negative latency leaves the field empty.
            if (row.latencyMs >= 0) {
                AppendNumber(row.latencyMs, out);
            }
            for (const std::string_view field :
                 {row.anonymity, row.anonymityHeader, row.protocols, row.country, row.exitAddress, row.outcome}) {
                out += ',';
                CsvField(field, out);
            }
            out += ',';
            time(row.lastCheck);
            time(row.firstSeen);
            time(row.lastSeen);
            AppendNumber(row.timesSeen, out);
            out += ',';
            CsvField(row.sources, out);
            // new is written as 1 or 0 between its two commas.
            out += row.isNew ? ",1," : ",0,";
            CsvField(row.tampered, out);
            out += "\r\n";
            break;
        }
        case OutputFormat::Json:
            // The keys in the order nlohmann writes an object's: sorted.
            out += m_first ? "\n{\"address\":" : ",\n{\"address\":";
            JsonString(row.address, out);
            out += ",\"anonymity\":";
            JsonStringOrNull(row.anonymity, out);
            out += ",\"country\":";
            JsonStringOrNull(row.country, out);
            out += ",\"exit_address\":";
            JsonStringOrNull(row.exitAddress, out);
            out += ",\"first_seen\":";
            JsonTimeOrNull(row.firstSeen, out);
            out += ",\"last_check\":";
            JsonTimeOrNull(row.lastCheck, out);
            out += ",\"last_seen\":";
            JsonTimeOrNull(row.lastSeen, out);
            out += ",\"latency_ms\":";
            // A negative latency is written as null.
            if (row.latencyMs < 0) {
                out += "null";
            } else {
                AppendNumber(row.latencyMs, out);
            }
            out += row.isNew ? ",\"new\":true,\"outcome\":" : ",\"new\":false,\"outcome\":";
            JsonStringOrNull(row.outcome, out);
            out += ",\"protocols\":";
            JsonList(row.protocols, out);
            out += ",\"revealing_header\":";
            JsonStringOrNull(row.anonymityHeader, out);
            out += ",\"sources\":";
            JsonList(row.sources, out);
            out += ",\"state\":";
            JsonString(row.state, out);
            out += ",\"tampered\":";
            JsonList(row.tampered, out);
            out += ",\"times_seen\":";
            AppendNumber(row.timesSeen, out);
            out += '}';
            break;
    }
    m_first = false;
}

void RowWriter::End(std::string& out) {
    if (m_format == OutputFormat::Json) {
        // With no rows the output is "[]\n"; otherwise the closing bracket goes on its own line
        // after the last object.
        out += m_first ? "]\n" : "\n]\n";
    }
}

std::string StatsText(const PoolStats& stats) {
    std::string text;
    char line[256];
    // The latest harvest shows as none when its time is 0. IsoTime's temporary string lives to the
    // end of the full expression, so its c_str stays valid through snprintf.
    std::snprintf(line, sizeof line, "%" PRId64 " proxies from %" PRId64 " harvests (latest %s)\n", stats.total,
                  stats.harvests, stats.lastHarvest == 0 ? "none" : IsoTime(stats.lastHarvest).c_str());
    text += line;
    // Prints a title, then one indented line per entry in the map's key order, with names padded
    // to 14 characters and counts right-aligned in 9.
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
        // Names are padded and cut to 40 characters. A source that listed nothing shows 0.0%
        // rather than dividing by zero, and 50 working of 200 listed shows 25.0%.
        std::snprintf(line, sizeof line, "  %-40.40s %9" PRId64 " %9" PRId64 " %6.1f%%\n", source.name.c_str(),
                      source.listed, source.working,
                      source.listed == 0 ? 0.0 : 100.0 * static_cast<double>(source.working) / source.listed);
        text += line;
    }
    return text;
}

std::string StatsJson(const PoolStats& stats) {
    // Unlike the text form, working_share is a fraction, so 50 of 200 gives 0.25, and a source
    // that listed nothing gets 0.0.
    nlohmann::json sources = nlohmann::json::array();
    for (const PoolStats::SourceCount& source : stats.bySource) {
        sources.push_back(
            {{"name", source.name},
             {"listed", source.listed},
             {"working", source.working},
             {"working_share",
              source.listed == 0 ? 0.0 : static_cast<double>(source.working) / static_cast<double>(source.listed)}});
    }
    // The maps become JSON objects keyed by name, and last_harvest is null when the pool was never
    // harvested.
    const nlohmann::json object = {{"total", stats.total},
                                   {"harvests", stats.harvests},
                                   {"last_harvest", NullIfEmpty(IsoTime(stats.lastHarvest))},
                                   {"by_state", stats.byState},
                                   {"by_anonymity", stats.byAnonymity},
                                   {"by_country", stats.byCountry},
                                   {"by_source", sources}};
    // Indented by two spaces, with invalid UTF-8 replaced rather than thrown on, and ended with a
    // line end.
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace Pool
