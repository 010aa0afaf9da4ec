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
    int notRequested = 0;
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
    // Every page failed without a request (PageRecord::notRequested): the closing line sums these up.
    [[nodiscard]] bool NotRequested() const { return notRequested == pages; }
};

// The counts of a harvest under the names every output uses (README, "What the counts mean").
struct HarvestTotals {
    int pagesQueued = 0;  // queued pages: the catalogue's entries, the pages its site-5 pager added, the sources
    int followUps = 0;    // pages a queued catalogue page sent the harvest on to (downloaded in its place)
    int listFiles = 0;    // queued catalogue pages that are compressed list files (sites 55 and 56)
    int candidates = 0;   // every ip:port a recipe offered: accepted + duplicates + excluded + rejected
    int accepted = 0;     // candidates new to the harvest when they came, the reserve's included
    int reserve = 0;      // of those, site 55's, held back for the finish step to list in part

    // Every download that has a record: each queued page and each follow-up.
    [[nodiscard]] int Downloads() const { return pagesQueued + followUps; }
};

[[nodiscard]] HarvestTotals Totals(const std::vector<PageRecord>& records);
// "12050 candidates, 7260 accepted (2925 of them into the reserve)".
[[nodiscard]] std::string ItemsLine(const HarvestTotals& totals);

// Per owner, failed ones first, then those that gave nothing, then the rest; sites by number and
// sources in the order their pages came within each group.
[[nodiscard]] std::vector<OwnerSummary> Summarise(const std::vector<PageRecord>& records);
// "failed  site 12: 2 pages, 0 accepted, 2 failed (Connection failed)".
[[nodiscard]] std::string SummaryLine(const OwnerSummary& summary);
// "catalogue: 145 pages queued, not configured; 30 sources: 28 ok, 2 failed"; it also counts the
// catalogue pages that were not requested.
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
