// Check results as the outputs show them: txt (working proxies, fastest first, one
// address:port a line), csv and json (every result with its check columns), and the filters
// the command line and the window offer.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_result.h"

namespace Check {

enum class OutputFormat { Text, Csv, Json };

[[nodiscard]] std::optional<OutputFormat> ParseOutputFormat(std::string_view name);  // "txt", "csv", "json"

struct ResultFilter {
    bool aliveOnly = false;
    std::optional<Anonymity> atLeast;  // Anonymous keeps anonymous and elite; Elite keeps elite
    std::string country;               // two letters, any case; empty keeps every country
    std::optional<double> maxMs;       // keeps working ones at most this slow
};

[[nodiscard]] bool Keep(const ResultFilter& filter, const CheckResult& result);

// "host:port", with brackets around an IPv6 host.
[[nodiscard]] std::string Endpoint(const CheckResult& result);

// The txt line of a working proxy: "host:port" when it works over http, else with the scheme of
// a protocol it works with ("socks5://host:port"), so that the list checked again is checked the
// way that worked.
[[nodiscard]] std::string ListLine(const CheckResult& result);

// The latency a result is sorted and filtered by: total time of the fastest working protocol.
[[nodiscard]] double LatencyMs(const CheckResult& result);

// Sorts working results fastest first, then the failures by outcome and address.
void SortFastestFirst(std::vector<CheckResult>& results);

// Writes results in `format`; false when the stream failed.
[[nodiscard]] bool WriteResults(std::ostream& out, OutputFormat format, const std::vector<CheckResult>& results);

// The csv header and one row, for writers that stream.
[[nodiscard]] std::string CsvHeader();
[[nodiscard]] std::string CsvRow(const CheckResult& result);

// One result in `format` as a writer that streams puts it, line end included: the txt line (empty
// for a result that is not working), the csv row, or the json object on one line (JSON Lines).
[[nodiscard]] std::string StreamedRow(OutputFormat format, const CheckResult& result);

}  // namespace Check
