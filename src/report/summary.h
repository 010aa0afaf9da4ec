// The records of a harvest gathered per site and per source: the lines `harvora-cli find` ends
// with, the closing line that says why a harvest came out empty, and the report files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "report/page_record.h"

namespace Report {

// One site's or one source's pages together.
struct OwnerSummary {
    std::string owner;  // "site 12" or the source's name
    bool isSource = false;
    std::string protocol;
    int pages = 0;
    int failed = 0;
    int notConfigured = 0;
    int nothingFound = 0;
    int capped = 0;
    int accepted = 0;
    int duplicates = 0;
    int excluded = 0;
    int rejected = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;
    std::string firstFailure;  // the first failed page's outcome and reason

    [[nodiscard]] bool Failed() const { return failed > 0; }
    [[nodiscard]] bool Empty() const { return accepted == 0; }
};

// Per owner, failed ones first, then those that gave nothing, then the rest; sites by number and
// sources in the order their pages came within each group.
[[nodiscard]] std::vector<OwnerSummary> Summarise(const std::vector<PageRecord>& records);
// "failed  site 12: 2 pages, 0 accepted, 2 failed (Connection failed)".
[[nodiscard]] std::string SummaryLine(const OwnerSummary& summary);
// "145 catalogue pages not configured; 30 sources: 28 ok, 2 failed".
[[nodiscard]] std::string ClosingLine(const std::vector<PageRecord>& records);

// The version of the JSON report's schema (docs/report.md); raised on any incompatible change.
constexpr int ReportSchemaVersion = 1;

[[nodiscard]] std::string JsonReport(const std::vector<PageRecord>& records);
// One self-contained page: a sortable table and an inline SVG bar chart, nothing loaded from the web.
[[nodiscard]] std::string HtmlReport(const std::vector<PageRecord>& records);

// Writes the JSON or HTML report by the file's extension (.json, .html or .htm). False with
// error set when the extension is neither or the file cannot be written.
[[nodiscard]] bool WriteReport(const std::filesystem::path& file, const std::vector<PageRecord>& records,
                               std::string& error);
// True when the extension names a report format.
[[nodiscard]] bool IsReportFile(const std::filesystem::path& file);

}  // namespace Report
