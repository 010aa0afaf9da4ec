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

// The latency a result is sorted and filtered by: total time of the fastest working protocol.
[[nodiscard]] double LatencyMs(const CheckResult& result);

// Sorts working results fastest first, then the failures by outcome and address.
void SortFastestFirst(std::vector<CheckResult>& results);

// Writes results in `format`; false when the stream failed.
[[nodiscard]] bool WriteResults(std::ostream& out, OutputFormat format, const std::vector<CheckResult>& results);

// The csv header and one row, for writers that stream.
[[nodiscard]] std::string CsvHeader();
[[nodiscard]] std::string CsvRow(const CheckResult& result);

}  // namespace Check
