// The generic recipes of the user's sources: each format's line ends, decorations, markup and
// malformed input; the item cap; and a page that must be JSON but is not.
#include "parse/generic_recipes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_sink.h"

namespace Parse {
namespace {

using Items = std::vector<std::string>;

// One table row: a readable name, the format forced on RunGenericRecipe, the page text, and the
// items the sink must hold afterwards, in page order with repeats left out.
struct Case {
    const char* name;
    ListFormat format;
    std::string text;
    Items expected;
};

// Builds each instance's test name from the format's name and the case name; gtest accepts only
// letters, digits and underscores there, so every other character, such as a space in a format
// name, is turned into '_'.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = std::string(ListFormatName(info.param.format)) + "_" + info.param.name;
    for (char& c : name) {
        // The cast to unsigned char keeps std::isalnum defined for bytes above 127, which a plain
        // char may hold as negative values.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

const std::vector<Case> Cases = {
    // lines
    {"LfLines", ListFormat::Lines, "1.2.3.4:80\n5.6.7.8:81\n", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"CrLfLines", ListFormat::Lines, "1.2.3.4:80\r\n5.6.7.8:81\r\n", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"CrLines", ListFormat::Lines, "1.2.3.4:80\r5.6.7.8:81\r", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"NoEndAfterLastLine", ListFormat::Lines, "1.2.3.4:80\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"MixedEnds",
     ListFormat::Lines,
     "1.2.3.4:80\r\n5.6.7.8:81\r9.9.9.9:82\n",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},
    {"SchemePrefixes",
     ListFormat::Lines,
     "http://1.2.3.4:80\nsocks5://5.6.7.8:1080\nhttps://9.9.9.9:443/\n",
     {"1.2.3.4:80", "5.6.7.8:1080", "9.9.9.9:443"}},
    {"CredentialsStripped",
     ListFormat::Lines,
     "user:pass@1.2.3.4:80\nhttp://a:b@c@5.6.7.8:81\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"TextAfterWhitespaceIgnored",
     ListFormat::Lines,
     "1.2.3.4:80 US elite\n  5.6.7.8:81\tHTTPS\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"BlankCommentAndMalformedLines",
     ListFormat::Lines,
     "\n# list of the day\n1.2.3:80\n1.2.3.4\nproxy.example:8080\n1.2.3.4:80\n1.2.3.4:80\n",
     {"1.2.3.4:80"}},
    {"EmptyPage", ListFormat::Lines, "", {}},
    // table
    {"PlainCells", ListFormat::Table, "<tr><td>1.2.3.4</td><td>80</td></tr>", {"1.2.3.4:80"}},
    {"AttributesCaseAndWhitespace",
     ListFormat::Table,
     "<TR>\n <TD class=\"ip\" >\n 1.2.3.4 </TD>\n<td style='x'>8080</td><td>US</td></TR>",
     {"1.2.3.4:8080"}},
    {"InnerTags", ListFormat::Table, "<tr><td><a href=x>1.2.3.4</a></td><td><b>81</b></td></tr>", {"1.2.3.4:81"}},
    {"UnclosedCells", ListFormat::Table, "<tr><td>1.2.3.4<td>82<td>US</tr>", {"1.2.3.4:82"}},
    {"ManyRowsOtherColumnsFirst",
     ListFormat::Table,
     "<table><tr><th>ip</th><th>port</th></tr><tr><td>1</td><td>1.2.3.4</td><td>80</td></tr>"
     "<tr><td>2</td><td>5.6.7.8</td><td>3128</td></tr></table>",
     {"1.2.3.4:80", "5.6.7.8:3128"}},
    {"PortNotInTheSameRow", ListFormat::Table, "<tr><td>1.2.3.4</td></tr><tr><td>80</td></tr>", {}},
    {"PortNotNextCell", ListFormat::Table, "<tr><td>1.2.3.4</td><td>US</td><td>80</td></tr>", {}},
    {"NotACellTag", ListFormat::Table, "<tdx>1.2.3.4</tdx><tdx>80</tdx>", {}},
    {"FiveNumbersAreNoAddress", ListFormat::Table, "<tr><td>1.2.3.4.5</td><td>80</td></tr>", {}},
    // json
    {"ObjectsWithEachAddressKey",
     ListFormat::Json,
     R"([{"ip":"1.2.3.4","port":80},{"host":"5.6.7.8","port":"81"},)"
     R"({"address":"9.9.9.9","port":82},{"addr":"8.8.8.8","port":83}])",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82", "8.8.8.8:83"}},
    {"NestedUnderAnyKey",
     ListFormat::Json,
     R"({"data":{"proxies":[{"protocol":"http","ip":"1.2.3.4","port":8080,"geo":{"country":"US"}}]},"total":1})",
     {"1.2.3.4:8080"}},
    {"IpPortStrings",
     ListFormat::Json,
     R"({"list":["1.2.3.4:80","http://5.6.7.8:81","US"],"updated":"12:30"})",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"HostWithPortInside", ListFormat::Json, R"([{"host":"1.2.3.4:3128"}])", {"1.2.3.4:3128"}},
    {"ObjectWithoutPort", ListFormat::Json, R"([{"ip":"1.2.3.4"},{"port":80}])", {}},
    {"NegativeAndFloatPortsIgnored",
     ListFormat::Json,
     R"([{"ip":"1.2.3.4","port":-1},{"ip":"5.6.7.8","port":8.5}])",
     {}},
    // auto
    {"JsonWhenItParses", ListFormat::Auto, R"([{"ip":"1.2.3.4","port":80}])", {"1.2.3.4:80"}},
    {"TableAndScanTogether",
     ListFormat::Auto,
     "<p>also 9.9.9.9:82</p><tr><td>1.2.3.4</td><td>80</td></tr>",
     {"1.2.3.4:80", "9.9.9.9:82"}},
    {"ScanInProse",
     ListFormat::Auto,
     "proxies: 1.2.3.4:80, 5.6.7.8:81; 1234.5.6.7:88 time 12:30 v1.2:3",
     {"1.2.3.4:80", "5.6.7.8:81", "234.5.6.7:88"}},
    {"BrokenJsonFallsBackToScan", ListFormat::Auto, R"([{"ip":"1.2.3.4:80"},)", {"1.2.3.4:80"}},
    {"PlainLines", ListFormat::Auto, "1.2.3.4:80\r\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
};

// Carries no state of its own; it only lets each Case reach FindsTheItems through GetParam.
class GenericRecipe : public testing::TestWithParam<Case> {};

// Every case must report parsed, even when it yields nothing (EmptyPage, ObjectWithoutPort). On
// failure the outcome's error is printed beside the check.
TEST_P(GenericRecipe, FindsTheItems) {
    const Case& c = GetParam();
    TestSupport::PageBench bench(c.text);
    const GenericOutcome outcome = RunGenericRecipe(c.format, bench.page);
    EXPECT_TRUE(outcome.parsed) << outcome.error;
    EXPECT_EQ(bench.sink.NewItems(), c.expected);
}

// The fourth argument names each instance through CaseName, so a failing row is shown by its
// format and name rather than by its index.
INSTANTIATE_TEST_SUITE_P(Formats, GenericRecipe, testing::ValuesIn(Cases), CaseName);

// The lookup can be tested as a bool, so an unknown name gives an empty result. Each format's own
// name must map back to that format. "JSON" must fail, so the lookup matches the spelling exactly
// and the Json format's name is not upper-case.
TEST(GenericRecipe, FormatNamesRoundTrip) {
    for (const ListFormat format : {ListFormat::Auto, ListFormat::Lines, ListFormat::Table, ListFormat::Json}) {
        EXPECT_EQ(ListFormatFromName(ListFormatName(format)), format);
    }
    EXPECT_FALSE(ListFormatFromName("csv"));
    EXPECT_FALSE(ListFormatFromName("JSON"));
}

// A page that must be JSON and is not offers nothing and says why.
TEST(GenericRecipe, NotJsonIsAFailedPageWithTheReason) {
    // HTML cells, JSON missing its closing bracket, a plain address line and an empty page. Under
    // Auto the first three would give items, as the Cases rows show, but a forced Json format must
    // not fall back to the other readers.
    for (const std::string text :
         {"<html><td>1.2.3.4</td><td>80</td></html>", "[{\"ip\":\"1.2.3.4\",\"port\":80}", "1.2.3.4:80\n", ""}) {
        TestSupport::PageBench bench(text);
        const GenericOutcome outcome = RunGenericRecipe(ListFormat::Json, bench.page);
        EXPECT_FALSE(outcome.parsed) << text;
        // The reason must name the parse error, so a source that is set to the wrong format can be
        // told apart from one that simply has an empty list.
        EXPECT_NE(outcome.error.find("parse error"), std::string::npos) << outcome.error;
        EXPECT_TRUE(bench.sink.NewItems().empty()) << text;
    }
}

// Every format stops at the page's item cap (a source's max_items), however long the page.
TEST(GenericRecipe, StopsAtTheItemCap) {
    std::string lines;
    std::string table;
    std::string json = "[";
    for (int i = 0; i < 500; ++i) {
        const std::string ip = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
        lines += ip + ":80\n";
        table += "<tr><td>" + ip + "</td><td>80</td></tr>";
        json += std::string(i ? "," : "") + "\"" + ip + ":80\"";
    }
    json += "]";
    const std::vector<std::pair<ListFormat, std::string>> pages = {
        {ListFormat::Lines, lines}, {ListFormat::Table, table}, {ListFormat::Json, json}, {ListFormat::Auto, lines}};
    for (const auto& [format, text] : pages) {
        TestSupport::PageBench bench(text);
        // The cap is set on the page after the bench is built and before the recipe runs.
        bench.page.itemCap = 7;
        (void)RunGenericRecipe(format, bench.page);
        // The sink and the page's own count must both stop at exactly 7.
        EXPECT_EQ(bench.sink.NewItems().size(), 7u) << ListFormatName(format);
        EXPECT_EQ(bench.page.PageCount, 7) << ListFormatName(format);
    }
}

// Verdicts reach the recipe debugger as for the site recipes: duplicates, exclusions and
// rejections are counted, not lost.
TEST(GenericRecipe, ReportsEveryVerdict) {
    // Four lines: a new address, the same address again, one inside the excluded range, and one
    // with only three numbers.
    TestSupport::PageBench bench("1.2.3.4:80\n1.2.3.4:80\n6.1.1.1:80\n1.2.3:80\n");
    // Each exclusion line gives a range with a label after the space; here it covers every 6.x.x.x
    // address.
    bench.Exclude("6.[0-255].[0-255].[0-255] test range\n");
    (void)RunGenericRecipe(ListFormat::Lines, bench.page);
    const std::vector<std::pair<std::string, Verdict>> expected = {{"1.2.3.4:80", Verdict::Accepted},
                                                                   {"1.2.3.4:80", Verdict::Duplicate},
                                                                   {"6.1.1.1:80", Verdict::Excluded},
                                                                   {"1.2.3:80", Verdict::NotAddress}};
    // The observer gets every candidate in page order with its verdict, including the one that is
    // rejected as no address.
    EXPECT_EQ(bench.observer.candidates, expected);
    // Only the first line is accepted. ValidCount 3 counts the accepted, the repeated and the
    // excluded address; the malformed line counts in neither total.
    EXPECT_EQ(bench.page.PageCount, 1);
    EXPECT_EQ(bench.page.ValidCount, 3);
}

}  // namespace
}  // namespace Parse
