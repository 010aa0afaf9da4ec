// The health report: the per-owner summary and its order, the closing line for each kind of
// harvest, and the two report files (counts that add up, escaping, nothing from the web).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "report/summary.h"

namespace Report {
namespace {

PageRecord Site(int site, Outcome outcome, int accepted, bool notConfigured = false) {
    PageRecord record;
    record.site = site;
    record.protocol = "http";
    record.url = "http://site" + std::to_string(site) + ".example/";
    record.outcome = outcome;
    record.fetchStatus = outcome == Outcome::Ok ? 0 : 3;
    record.statusText = outcome == Outcome::Ok ? "Successful" : "Connection failed";
    record.accepted = accepted;
    record.parsed = true;
    record.rejected = accepted > 0 ? 1 : 0;
    record.notConfigured = notConfigured;
    return record;
}

// A catalogue page of another kind: a follow-up, or a compressed list file.
PageRecord Kind(PageKind kind, int site, Outcome outcome, int accepted) {
    PageRecord record = Site(site, outcome, accepted);
    record.kind = kind;
    return record;
}

// A catalogue page at a .test host that failed without a request (no proxy was set).
PageRecord NotRequested(int site) {
    PageRecord record = Site(site, Outcome::FetchFailed, 0, true);
    record.parsed = false;
    record.notRequested = true;
    return record;
}

PageRecord Source(const std::string& name, Outcome outcome, int accepted, std::string reason = {}) {
    PageRecord record;
    record.kind = PageKind::Source;
    record.source = name;
    record.protocol = "socks5";
    record.url = "https://lists.example/" + name;
    record.outcome = outcome;
    record.statusText = outcome == Outcome::Ok ? "Successful" : "Connection failed";
    record.reason = std::move(reason);
    record.accepted = accepted;
    record.parsed = true;
    record.duplicates = accepted / 2;
    record.bytes = 1000;
    return record;
}

TEST(Summary, FailedThenEmptyThenTheRestSitesBeforeSources) {
    const std::vector<PageRecord> records = {
        Site(12, Outcome::Ok, 5),
        Site(3, Outcome::Ok, 7),
        Source("b", Outcome::Ok, 4),
        Site(7, Outcome::FetchFailed, 0, true),
        Source("a", Outcome::TlsFailed, 0, "SSL certificate problem"),
        Site(12, Outcome::FetchFailed, 0),
        Source("c", Outcome::Ok, 0),
    };
    std::vector<std::string> lines;
    for (const OwnerSummary& summary : Summarise(records)) {
        lines.push_back(SummaryLine(summary));
    }
    const std::vector<std::string> expected = {
        "failed  site 7: 1 page, 0 accepted, not configured",
        "failed  site 12: 2 pages, 5 accepted, 1 rejected, 1 failed (Connection failed)",
        "failed  a: 1 page, 0 accepted, 1 failed (https verification failed: SSL certificate problem)",
        "empty   c: 1 page, 0 accepted, downloaded but nothing found",
        "ok      site 3: 1 page, 7 accepted, 1 rejected",
        "ok      b: 1 page, 4 accepted, 2 duplicate",
    };
    EXPECT_EQ(lines, expected);
}

struct ClosingCase {
    const char* name;
    std::vector<PageRecord> records;
    std::string expected;
};

class ClosingLineTest : public testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingLineTest, SaysWhyAHarvestCameOutAsItDid) {
    EXPECT_EQ(ClosingLine(GetParam().records), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Harvests, ClosingLineTest,
    testing::Values(
        ClosingCase{"NothingConfigured",
                    {Site(1, Outcome::FetchFailed, 0, true), Site(2, Outcome::FetchFailed, 0, true)},
                    "catalogue: 2 pages queued, not configured; no sources"},
        ClosingCase{"SourcesOkAndFailed",
                    {Site(1, Outcome::FetchFailed, 0, true), Source("a", Outcome::Ok, 3),
                     Source("b", Outcome::FetchFailed, 0), Source("c", Outcome::Ok, 0)},
                    "catalogue: 1 page queued, not configured; 3 sources: 2 ok, 1 failed, 1 downloaded but nothing "
                    "found"},
        ClosingCase{"CatalogueMixed",
                    {Site(1, Outcome::Ok, 3), Site(2, Outcome::FetchFailed, 0, true), Site(3, Outcome::FetchFailed, 0),
                     Source("a", Outcome::Ok, 1)},
                    "catalogue: 3 pages queued: 1 ok, 2 failed (1 not configured); 1 source: 1 ok, 0 failed"},
        // Follow-ups are downloads beside the queued pages; list files are queued pages.
        ClosingCase{
            "FollowUpsAndListFiles",
            {Site(11, Outcome::Ok, 2), Kind(PageKind::FollowUp, 11, Outcome::Ok, 3),
             Kind(PageKind::ListFile, 55, Outcome::Ok, 10), Kind(PageKind::ListFile, 56, Outcome::FetchFailed, 0)},
            "catalogue: 3 pages queued (2 list files) + 1 follow-up: 3 ok, 1 failed; no sources"},
        ClosingCase{"NoneRequested",
                    {NotRequested(1), NotRequested(2), Source("a", Outcome::Ok, 1)},
                    "catalogue: 2 pages queued, not configured, none requested: .test hosts never resolve "
                    "without a proxy; 1 source: 1 ok, 0 failed"},
        ClosingCase{"SomeNotRequested",
                    {Site(1, Outcome::Ok, 3), NotRequested(2)},
                    "catalogue: 2 pages queued: 1 ok, 1 failed (1 not configured), 1 not requested: .test hosts "
                    "never resolve without a proxy; no sources"},
        ClosingCase{"NoCatalogue", {Source("a", Outcome::Ok, 1)}, "no catalogue pages; 1 source: 1 ok, 0 failed"},
        ClosingCase{"NothingAtAll", {}, "no catalogue pages; no sources"}),
    [](const testing::TestParamInfo<ClosingCase>& info) { return info.param.name; });

// The totals every output names: queued pages and follow-ups apart, the reserve within accepted.
TEST(HarvestTotals, NameEachCountOnce) {
    const std::vector<PageRecord> records = {Site(11, Outcome::Ok, 2), Kind(PageKind::FollowUp, 11, Outcome::Ok, 3),
                                             Kind(PageKind::ListFile, 55, Outcome::Ok, 10),
                                             Kind(PageKind::ListFile, 56, Outcome::Ok, 1), Source("a", Outcome::Ok, 4)};
    const HarvestTotals totals = Totals(records);
    EXPECT_EQ(totals.pagesQueued, 4);
    EXPECT_EQ(totals.followUps, 1);
    EXPECT_EQ(totals.Downloads(), 5);
    EXPECT_EQ(totals.listFiles, 2);
    EXPECT_EQ(totals.accepted, 20);
    EXPECT_EQ(totals.reserve, 10);
    EXPECT_EQ(totals.candidates, 20 + 4 + 2);  // Site() adds a rejected candidate, Source() duplicates
    EXPECT_EQ(ItemsLine(totals), "26 candidates, 20 accepted (10 of them into the reserve)");
}

std::vector<PageRecord> SampleHarvest() {
    return {Site(12, Outcome::Ok, 5), Site(7, Outcome::FetchFailed, 0, true),
            Source("<b>&\"list\"", Outcome::TlsFailed, 0, "certificate for another host"),
            Source("json", Outcome::ParseFailed, 0, "[json.exception.parse_error.101]"),
            Source("plain", Outcome::Ok, 9)};
}

TEST(JsonReport, HasItsVersionAndCountsThatAddUp) {
    const std::vector<PageRecord> records = SampleHarvest();
    const nlohmann::json report = nlohmann::json::parse(JsonReport(records));
    EXPECT_EQ(report["format"], "harvora-report");
    EXPECT_EQ(report["version"], ReportSchemaVersion);
    EXPECT_EQ(report["pages"].size(), records.size());
    int accepted = 0;
    int candidates = 0;
    for (const nlohmann::json& page : report["pages"]) {
        accepted += page["accepted"].get<int>();
        candidates += page["candidates"].get<int>();
        EXPECT_EQ(page["candidates"].get<int>(), page["accepted"].get<int>() + page["duplicates"].get<int>() +
                                                     page["excluded"].get<int>() + page["rejected"].get<int>());
    }
    int ownerAccepted = 0;
    for (const nlohmann::json& owner : report["owners"]) {
        ownerAccepted += owner["accepted"].get<int>();
    }
    EXPECT_EQ(report["totals"]["accepted"], accepted);
    EXPECT_EQ(report["totals"]["candidates"], candidates);
    EXPECT_EQ(ownerAccepted, accepted);
    EXPECT_EQ(report["pages"][2]["outcome"], "https verification failed");
    EXPECT_EQ(report["pages"][2]["source"], "<b>&\"list\"");
    EXPECT_EQ(report["pages"][3]["outcome"], "parse failed");
    EXPECT_EQ(report["pages"][4]["nothing_found"], false);
    EXPECT_EQ(report["pages"][1]["not_configured"], true);
}

TEST(HtmlReport, SelfContainedEscapedAndCharted) {
    const std::string html = HtmlReport(SampleHarvest());
    EXPECT_EQ(html.find("<b>&"), std::string::npos) << "page text is escaped";
    EXPECT_NE(html.find("&lt;b&gt;&amp;&quot;list&quot;"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos) << "nothing is loaded";
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("class=\"sortable\""), std::string::npos);
    // One bar per site and source.
    std::size_t bars = 0;
    for (std::size_t at = 0; (at = html.find("<rect", at)) != std::string::npos; ++at) {
        ++bars;
    }
    EXPECT_EQ(bars, 5u);
}

TEST(WriteReport, ByExtensionAndWithItsErrors) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::string error;
    EXPECT_FALSE(WriteReport(dir / "r.txt", {}, error));
    EXPECT_EQ(error, (dir / "r.txt").string() + ": a report file ends in .json or .html");
    EXPECT_FALSE(WriteReport("/nonexistent/dir/r.json", {}, error));
    EXPECT_EQ(error, "/nonexistent/dir/r.json: cannot write the report");
    EXPECT_FALSE(WriteReport("/dev/full/r.html", {}, error));

    for (const char* name : {"harvora-test-report.json", "harvora-test-report.html"}) {
        ASSERT_TRUE(WriteReport(dir / name, SampleHarvest(), error)) << error;
        std::ifstream in(dir / name);
        const std::string first((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(dir / name);
        EXPECT_TRUE(first.starts_with(std::string(name).ends_with("json") ? "{" : "<!DOCTYPE html>")) << name;
    }
}

}  // namespace
}  // namespace Report
