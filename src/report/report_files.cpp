// The report files: the whole record as JSON, and one self-contained HTML page with a sortable
// table and an inline SVG bar chart (its small sorting script is written into the page).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "report/summary.h"

namespace Report {
namespace {

// Builds one page's JSON object under the report's key names. candidates and nothing_found are
// computed from the record as it is written, and the record's notRequested and parsed flags are
// not part of the output.
nlohmann::json PageJson(const PageRecord& record) {
    return {
        {"kind", PageKindName(record.kind)},
        {"site", record.site},
        {"source", record.source},
        {"protocol", record.protocol},
        {"url", record.url},
        {"outcome", OutcomeName(record.outcome)},
        {"fetch_status", record.fetchStatus},
        {"status_text", record.statusText},
        {"reason", record.reason},
        {"http_status", record.httpStatus},
        {"bytes", record.bytes},
        {"seconds", record.seconds},
        {"candidates", record.Candidates()},
        {"accepted", record.accepted},
        {"duplicates", record.duplicates},
        {"excluded", record.excluded},
        {"rejected", record.rejected},
        {"not_configured", record.notConfigured},
        {"nothing_found", record.NothingFound()},
        {"capped", record.capped},
    };
}

// Builds one owner's JSON object the same way; kind becomes "source" or "site" from isSource, and
// the summary's notRequested and seconds do not appear in it.
nlohmann::json OwnerJson(const OwnerSummary& summary) {
    return {
        {"owner", summary.owner},
        {"kind", summary.isSource ? "source" : "site"},
        {"protocol", summary.protocol},
        {"pages", summary.pages},
        {"failed", summary.failed},
        {"not_configured", summary.notConfigured},
        {"nothing_found", summary.nothingFound},
        {"capped", summary.capped},
        {"accepted", summary.accepted},
        {"duplicates", summary.duplicates},
        {"excluded", summary.excluded},
        {"rejected", summary.rejected},
        {"bytes", summary.bytes},
        {"first_failure", summary.firstFailure},
    };
}

// Replaces the five characters that carry meaning in HTML text and quoted attribute values with
// entities, so a URL, a reason or an owner name lands in a cell or an SVG label as plain text.
// Every other byte, multibyte UTF-8 included, passes through as it is. Example: a<b"c becomes
// a&lt;b&quot;c.
std::string Escape(std::string_view text) {
    std::string out;
    // The output is never shorter than the input, so reserving its size saves the first
    // reallocations.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// An escaped text cell; cls, when given, becomes the class the style colours (failed, empty) or
// right-aligns (n).
std::string Cell(const std::string& text, const char* cls = nullptr) {
    return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + Escape(text) + "</td>";
}

// A right-aligned number cell. The tables' int counts resolve to this overload, because an int
// converts to std::uint64_t but not implicitly to std::string.
std::string Cell(std::uint64_t number) {
    return "<td class=\"n\">" + std::to_string(number) + "</td>";
}

// Picks the status by precedence: any failed page makes the owner failed, and the status reads
// "not configured" only when every page had that flag. Example: 3 pages with 3 not configured
// gives "not configured", but 2 of 3 gives "failed". Without failures, a page that found nothing
// outranks a cap.
std::string Status(const OwnerSummary& summary) {
    if (summary.Failed()) {
        return summary.notConfigured == summary.pages ? "not configured" : "failed";
    }
    if (summary.nothingFound > 0) {
        return "downloaded but nothing found";
    }
    return summary.capped > 0 ? "ok, capped" : "ok";
}

// Horizontal bars of accepted items, one per owner, largest first.
std::string BarChart(std::vector<OwnerSummary> owners) {
    // Sorts a by-value copy, so the caller's vector keeps Summarise's ranking for the table. A
    // stable sort keeps that ranking among owners with equal counts.
    std::stable_sort(owners.begin(), owners.end(),
                     [](const OwnerSummary& a, const OwnerSummary& b) { return a.accepted > b.accepted; });
    constexpr int LabelWidth = 260;
    constexpr int BarWidth = 520;
    constexpr int RowHeight = 18;
    // After the sort the first owner has the most items, and its bar spans the full BarWidth. The
    // max with 1 avoids a division by zero when the list is empty or nothing was accepted.
    const int most = owners.empty() ? 1 : std::max(1, owners.front().accepted);
    // Each owner gets one 18 px row, plus 5 px above the first row (y starts at 5) and 5 px below
    // the last.
    const int height = static_cast<int>(owners.size()) * RowHeight + 10;
    // The total width is the label column, the bar area and 80 px for the count written after a
    // full-length bar.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(LabelWidth + BarWidth + 80) + "\" height=\"" + std::to_string(height) +
                      "\" role=\"img\" aria-label=\"accepted items\">\n";
    int y = 5;
    for (const OwnerSummary& owner : owners) {
        // Widens to long long before multiplying so that accepted times 520 cannot overflow int.
        // Example: 300 accepted with a maximum of 1200 gives 300 * 520 / 1200 = 130 px.
        const int width = static_cast<int>(static_cast<long long>(owner.accepted) * BarWidth / most);
        // Any owner with a failed page is drawn in the colour of td.failed in the style, whatever
        // its count; otherwise sources and sites get one colour each.
        const char* colour = owner.Failed() ? "#c0392b" : owner.isSource ? "#2e86c1" : "#7d8c2e";
        svg += "<text x=\"" + std::to_string(LabelWidth - 6) + "\" y=\"" + std::to_string(y + 13) +
               "\" text-anchor=\"end\">" + Escape(owner.owner.substr(0, 40)) + "</text>";
        // max(width, 1) keeps a one-pixel bar for zero counts, so every row shows a mark and its
        // count follows right after it.
        svg += "<rect x=\"" + std::to_string(LabelWidth) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
               std::to_string(std::max(width, 1)) + "\" height=\"" + std::to_string(RowHeight - 4) + "\" fill=\"" +
               colour + "\"/>";
        svg += "<text x=\"" + std::to_string(LabelWidth + std::max(width, 1) + 4) + "\" y=\"" + std::to_string(y + 13) +
               "\">" + std::to_string(owner.accepted) + "</text>\n";
        y += RowHeight;
    }
    return svg + "</svg>\n";
}

// Sorts a table by the clicked column: numbers as numbers, the rest as text; a second click
// reverses.
constexpr const char* SortScript = R"(<script>
document.querySelectorAll('table.sortable th').forEach(function (th, column) {
  th.addEventListener('click', function () {
    var body = th.closest('table').tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    var up = th.dataset.order !== 'up';
    th.closest('tr').querySelectorAll('th').forEach(function (h) { delete h.dataset.order; });
    th.dataset.order = up ? 'up' : 'down';
    rows.sort(function (a, b) {
      var x = a.cells[column].textContent, y = b.cells[column].textContent;
      var nx = parseFloat(x), ny = parseFloat(y);
      var c = (!isNaN(nx) && !isNaN(ny)) ? nx - ny : x.localeCompare(y);
      return up ? c : -c;
    });
    rows.forEach(function (r) { body.appendChild(r); });
  });
});
</script>
)";

// The header arrows come from the data-order attribute the sort script sets. The classes n, failed
// and empty are the ones Cell writes.
constexpr const char* Style = R"(<style>
body { font: 14px sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin-bottom: 2em; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; }
th { background: #eee; cursor: pointer; user-select: none; }
th[data-order=up]::after { content: " \25B2"; }
th[data-order=down]::after { content: " \25BC"; }
td.n { text-align: right; }
td.failed { color: #c0392b; } td.empty { color: #b9770e; }
svg text { font: 12px sans-serif; }
</style>
)";

}  // namespace

// Owners come in Summarise's ranked order and pages in record order, next to the totals and the
// closing line, under a format name and the schema version a reader can check.
std::string JsonReport(const std::vector<PageRecord>& records) {
    nlohmann::json owners = nlohmann::json::array();
    const std::vector<OwnerSummary> summaries = Summarise(records);
    for (const OwnerSummary& summary : summaries) {
        owners.push_back(OwnerJson(summary));
    }
    nlohmann::json pages = nlohmann::json::array();
    for (const PageRecord& record : records) {
        pages.push_back(PageJson(record));
    }
    // Each record counts once, as queued or as follow-up, so "pages" equals the number of records.
    const HarvestTotals totals = Totals(records);
    const nlohmann::json report = {
        {"format", "harvora-report"},
        {"version", ReportSchemaVersion},
        {"summary", ClosingLine(records)},
        {"totals",
         {{"pages", totals.Downloads()},
          {"pages_queued", totals.pagesQueued},
          {"follow_ups", totals.followUps},
          {"list_files", totals.listFiles},
          {"candidates", totals.candidates},
          {"accepted", totals.accepted},
          {"reserve", totals.reserve}}},
        {"owners", owners},
        {"pages", pages},
    };
    // Indents by two spaces and leaves non-ASCII as UTF-8. The replace handler writes U+FFFD for
    // invalid UTF-8 in a URL or reason, where dump would otherwise throw.
    return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Puts the style in the head, then the closing line, the chart, the owner table and the page
// table. The script comes last so that its querySelectorAll finds both tables already parsed.
std::string HtmlReport(const std::vector<PageRecord>& records) {
    const std::vector<OwnerSummary> owners = Summarise(records);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>Harvora harvest report</title>\n";
    html += Style;
    html += "</head><body>\n<h1>Harvest report</h1>\n<p>" + Escape(ClosingLine(records)) + "</p>\n";
    html += "<h2>Accepted items per site and source</h2>\n" + BarChart(owners);
    html +=
        "<h2>Sites and sources</h2>\n<table class=\"sortable\"><thead><tr><th>site or source</th><th>kind</th>"
        "<th>protocol</th><th>status</th><th>pages</th><th>failed</th><th>accepted</th><th>duplicates</th>"
        "<th>excluded</th><th>rejected</th><th>bytes</th><th>why</th></tr></thead><tbody>\n";
    for (const OwnerSummary& owner : owners) {
        const std::string status = Status(owner);
        // A failed owner is marked failed even when it also accepted nothing; "empty" applies only
        // to owners without a failure.
        html += "<tr>" + Cell(owner.owner) + Cell(owner.isSource ? "source" : "site") + Cell(owner.protocol) +
                Cell(status, owner.Failed()  ? "failed"
                             : owner.Empty() ? "empty"
                                             : nullptr) +
                Cell(owner.pages) + Cell(owner.failed) + Cell(owner.accepted) + Cell(owner.duplicates) +
                Cell(owner.excluded) + Cell(owner.rejected) + Cell(owner.bytes) + Cell(owner.firstFailure) + "</tr>\n";
    }
    html +=
        "</tbody></table>\n<h2>Every page</h2>\n<table class=\"sortable\"><thead><tr><th>site or source</th>"
        "<th>kind</th><th>address</th><th>outcome</th><th>HTTP</th><th>bytes</th><th>seconds</th>"
        "<th>candidates</th><th>accepted</th><th>flags</th><th>why</th></tr></thead><tbody>\n";
    for (const PageRecord& record : records) {
        std::string flags;
        // Collects the flags that are set, always in this order, joined by ", ".
        for (const auto& [on, name] :
             {std::pair{record.notConfigured, "not configured"},
              std::pair{record.NothingFound(), "downloaded but nothing found"}, std::pair{record.capped, "capped"}}) {
            if (on) {
                flags += flags.empty() ? name : std::string(", ") + name;
            }
        }
        // The seconds are kept to two decimals, and the cell takes class n so it aligns like the
        // other numbers. The sort script reads the cell back with parseFloat.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", record.seconds);
        // A fetch failure shows the fetcher's text, with ": reason" appended only when a reason
        // exists; every other outcome shows the reason alone.
        const std::string why = record.outcome == Outcome::FetchFailed
                                    ? record.statusText + (record.reason.empty() ? "" : ": " + record.reason)
                                    : record.reason;
        html += "<tr>" + Cell(record.Owner()) + Cell(PageKindName(record.kind)) + Cell(record.url) +
                Cell(OutcomeName(record.outcome), record.outcome != Outcome::Ok ? "failed" : nullptr) +
                Cell(static_cast<std::uint64_t>(record.httpStatus)) + Cell(record.bytes) + Cell(seconds, "n") +
                Cell(record.Candidates()) + Cell(record.accepted) + Cell(flags) + Cell(why) + "</tr>\n";
    }
    html += "</tbody></table>\n";
    html += SortScript;
    html += "</body></html>\n";
    return html;
}

// Compares the extension exactly, so case matters: "report.JSON" is not a report file.
bool IsReportFile(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".json" || extension == ".html" || extension == ".htm";
}

bool WriteReport(const std::filesystem::path& file, const std::vector<PageRecord>& records, std::string& error) {
    if (!IsReportFile(file)) {
        error = file.string() + ": a report file ends in .json or .html";
        return false;
    }
    // Past the check, anything that is not .json is .html or .htm.
    const std::string text = file.extension() == ".json" ? JsonReport(records) : HtmlReport(records);
    // Binary mode writes the \n line ends unchanged, and trunc replaces any existing file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test makes a failed final flush show as well. A file that could not be
    // opened leaves the stream failed, so the same test catches that too.
    out.close();
    if (!out) {
        error = file.string() + ": cannot write the report";
        return false;
    }
    return true;
}

}  // namespace Report
