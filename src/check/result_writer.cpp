// Writing check results.
#include "check/result_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

namespace Check {
namespace {

// A negative time means there is none and gives an empty csv field; other values get one decimal,
// so 12.34 becomes "12.3".
std::string Number(double ms) {
    if (ms < 0) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// Text starting with = + - or @ is quoted with an apostrophe first, so "-1" is written as "'-1"
// inside quotes. Text with a comma, quote, CR or LF is quoted, and inner quotes are doubled: a"b
// becomes "a""b".
std::string CsvField(std::string_view text) {
    // A field a spreadsheet would read as a formula starts with a quote character of ours.
    const bool formula =
        !text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@');
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = formula ? "\"'" : "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Compares ASCII letters without regard to case, so the filter "de" keeps a result from "DE".
bool SameCountry(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

using Json = nlohmann::json;

// A negative value becomes null; others are rounded to one decimal, so 12.34 becomes 12.3.
Json Ms(double value) {
    return value < 0 ? Json(nullptr) : Json(std::round(value * 10) / 10);
}

// nlohmann::json's default object is a std::map, so the keys come out in alphabetical order, not
// in the order written here.
Json JsonObject(const CheckResult& r) {
    return {{"address", r.host},
            {"port", r.port},
            {"status", OutcomeName(r.outcome)},
            {"latency_ms", Ms(LatencyMs(r))},
            {"anonymity", AnonymityName(r.anonymity)},
            {"protocols", ProtocolNames(r.protocols)},
            {"tampered", ProtocolNames(r.tampered)},
            {"country", r.country},
            {"exit_address", r.exitAddress},
            {"exit_differs", r.exitDiffers},
            {"exit_country", r.exitCountry},
            {"revealing_header", r.revealingHeader},
            {"timings",
             {{"connect_ms", Ms(r.timings.connectMs)},
              {"proxy_handshake_ms", Ms(r.timings.proxyHandshakeMs)},
              {"tls_ms", Ms(r.timings.tlsMs)},
              {"first_byte_ms", Ms(r.timings.firstByteMs)},
              {"total_ms", Ms(r.timings.totalMs)}}},
            {"judge", r.judge},
            {"detail", r.detail}};
}

}  // namespace

// Matches only these exact lowercase names.
std::optional<OutputFormat> ParseOutputFormat(std::string_view name) {
    if (name == "txt") {
        return OutputFormat::Text;
    }
    if (name == "csv") {
        return OutputFormat::Csv;
    }
    if (name == "json") {
        return OutputFormat::Json;
    }
    return std::nullopt;
}

// A colon in the host marks IPv6, so "::1" with port 8080 becomes "[::1]:8080".
std::string Endpoint(const CheckResult& result) {
    const bool v6 = result.host.find(':') != std::string::npos;
    return (v6 ? "[" + result.host + "]" : result.host) + ":" + std::to_string(result.port);
}

// With no protocols known, or http among them, the bare endpoint is enough. Otherwise the text
// before the first comma of ProtocolNames becomes the scheme.
std::string ListLine(const CheckResult& result) {
    if (result.protocols == 0 || (result.protocols & Bit(Protocol::Http)) != 0) {
        return Endpoint(result);
    }
    const std::string names = ProtocolNames(result.protocols);
    return names.substr(0, names.find(',')) + "://" + Endpoint(result);
}

// A result that is not working gives -1, which Number turns into an empty field and Ms into null.
double LatencyMs(const CheckResult& result) {
    return result.outcome == Outcome::Working ? result.timings.totalMs : -1;
}

// Every filter that is set must pass. atLeast and maxMs also need a working result, so either one
// drops failures. atLeast compares Anonymity by its enum order.
bool Keep(const ResultFilter& filter, const CheckResult& result) {
    const bool working = result.outcome == Outcome::Working;
    if (filter.aliveOnly && !working) {
        return false;
    }
    if (filter.atLeast && (!working || result.anonymity < *filter.atLeast)) {
        return false;
    }
    if (!filter.country.empty() && !SameCountry(filter.country, result.country)) {
        return false;
    }
    return !filter.maxMs || (working && LatencyMs(result) <= *filter.maxMs);
}

// Puts working results first, ordered by latency, and failures after them by Outcome enum order.
// stable_sort keeps arrival order among equal keys.
void SortFastestFirst(std::vector<CheckResult>& results) {
    std::stable_sort(results.begin(), results.end(), [](const CheckResult& a, const CheckResult& b) {
        const bool aWorks = a.outcome == Outcome::Working;
        const bool bWorks = b.outcome == Outcome::Working;
        if (aWorks != bWorks) {
            return aWorks;
        }
        if (aWorks) {
            return LatencyMs(a) < LatencyMs(b);
        }
        return a.outcome < b.outcome;
    });
}

// The column order must match the field order in CsvRow, with tampered last; line ends are CRLF.
std::string CsvHeader() {
    return "address,port,status,latency_ms,anonymity,protocols,country,exit_address,exit_country,revealing_header,"
           "connect_ms,proxy_handshake_ms,tls_ms,first_byte_ms,detail,tampered\r\n";
}

// Text that can hold commas, quotes or a leading sign goes through CsvField; ports, enum names and
// numbers are written as they are.
std::string CsvRow(const CheckResult& r) {
    std::string row;
    for (const std::string& field :
         {CsvField(r.host), std::to_string(r.port), std::string(OutcomeName(r.outcome)), Number(LatencyMs(r)),
          std::string(AnonymityName(r.anonymity)), CsvField(ProtocolNames(r.protocols)), CsvField(r.country),
          CsvField(r.exitAddress), CsvField(r.exitCountry), CsvField(r.revealingHeader), Number(r.timings.connectMs),
          Number(r.timings.proxyHandshakeMs), Number(r.timings.tlsMs), Number(r.timings.firstByteMs),
          CsvField(r.detail), CsvField(ProtocolNames(r.tampered))}) {
        row += row.empty() ? "" : ",";
        row += field;
    }
    return row + "\r\n";
}

// Invalid UTF-8 is replaced instead of making dump throw, so one bad detail cannot stop a stream.
std::string StreamedRow(OutputFormat format, const CheckResult& result) {
    switch (format) {
        case OutputFormat::Text:
            return result.outcome == Outcome::Working ? ListLine(result) + "\n" : std::string();
        case OutputFormat::Csv:
            return CsvRow(result);
        case OutputFormat::Json:
            return JsonObject(result).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    }
    return {};
}

// Writes the results in the order given, so callers sort first. Text keeps working results only,
// and csv writes its header even when there are no results.
bool WriteResults(std::ostream& out, OutputFormat format, const std::vector<CheckResult>& results) {
    switch (format) {
        case OutputFormat::Text:
            for (const auto& result : results) {
                if (result.outcome == Outcome::Working) {
                    out << ListLine(result) << '\n';
                }
            }
            break;
        case OutputFormat::Csv:
            out << CsvHeader();
            for (const auto& result : results) {
                out << CsvRow(result);
            }
            break;
        case OutputFormat::Json: {
            // One object at a time, laid out as one dump of the whole array would be, so that a
            // long list never stands in memory as a document.
            if (results.empty()) {
                out << "[]\n";
                break;
            }
            out << "[\n";
            // Stops building objects once the stream has failed.
            for (std::size_t i = 0; i < results.size() && out; ++i) {
                const std::string text = JsonObject(results[i]).dump(2, ' ', false, Json::error_handler_t::replace);
                // Strings are escaped, so every line break is the layout's: each line moves in by two.
                std::string indented = "  ";
                for (const char c : text) {
                    indented += c;
                    if (c == '\n') {
                        indented += "  ";
                    }
                }
                out << indented;
                // Adds a comma after every object but the last, as a single dump of the array
                // would.
                out << (i + 1 < results.size() ? ",\n" : "\n");
            }
            out << "]\n";
            break;
        }
    }
    // Flushes here, so that a failed write shows in the stream state that is returned.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace Check
