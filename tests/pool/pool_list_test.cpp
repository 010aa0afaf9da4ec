// The list's text: every field of a row written as JSON, CSV and txt, the times, and the list
// read on one thread while another formats it, with each proxy's sources whether they were
// looked up one by one or read in one pass.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pool/list_stream.h"
#include "pool/pool_output.h"
#include "pool/pool_store.h"
#include "pool_fixture.h"

namespace {

using PoolTest::PoolFolder;

// A fixed instant, so every expected time text is known: IsoTimes pins it to 2027-01-15T08:00:00Z,
// and Row's +60 and +120 offsets therefore read as 08:01:00Z and 08:02:00Z.
constexpr Pool::UnixTime Day1 = 1'800'000'000;

// What a row reads as once parsed: every field, the lists split at their commas.
nlohmann::json Parsed(const Pool::ProxyRow& row) {
    // Splits at each comma and keeps the empty parts between commas. ",a,,b," gives ["", "a", "",
    // "b"]: the loop ends once start reaches the size, so a trailing comma adds no part. An empty
    // string gives an empty array.
    auto list = [](const std::string& text) {
        nlohmann::json parts = nlohmann::json::array();
        for (std::size_t start = 0; start < text.size();) {
            // find returns npos when no comma is left; min turns that into the size, so the last
            // part runs to the end of the text.
            const std::size_t comma = std::min(text.find(',', start), text.size());
            parts.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
        return parts;
    };
    // An empty text field is expected as JSON null, not as "".
    auto text = [](const std::string& value) { return value.empty() ? nlohmann::json() : nlohmann::json(value); };
    // A negative latency is expected as null. IsoTime gives "" for 0, so a time never set also
    // becomes null through text.
    return {{"address", row.address},
            {"state", row.state},
            {"latency_ms", row.latencyMs < 0 ? nlohmann::json() : nlohmann::json(row.latencyMs)},
            {"anonymity", text(row.anonymity)},
            {"revealing_header", text(row.anonymityHeader)},
            {"protocols", list(row.protocols)},
            {"country", text(row.country)},
            {"exit_address", text(row.exitAddress)},
            {"outcome", text(row.outcome)},
            {"last_check", text(Pool::IsoTime(row.lastCheck))},
            {"first_seen", text(Pool::IsoTime(row.firstSeen))},
            {"last_seen", text(Pool::IsoTime(row.lastSeen))},
            {"times_seen", row.timesSeen},
            {"sources", list(row.sources)},
            {"new", row.isNew},
            {"tampered", list(row.tampered)}};
}

// Drives a RowWriter the same way OneThread does, with Begin, one Row per row, then End, but over
// rows held in memory instead of rows read from a pool.
std::string Written(Pool::OutputFormat format, const std::vector<Pool::ProxyRow>& rows) {
    std::string out;
    Pool::RowWriter writer(format);
    writer.Begin(out);
    for (const Pool::ProxyRow& row : rows) {
        writer.Row(row, out);
    }
    writer.End(out);
    return out;
}

// Fills every field with fixed values, so each case varies only the address, revealing header,
// sources and latency. protocol is set, but it is not one of the fields Parsed compares or the CSV
// header lists.
Pool::ProxyRow Row(std::string address, std::string header, std::string sources, std::int64_t latencyMs) {
    Pool::ProxyRow row;
    row.address = std::move(address);
    row.protocol = "http";
    row.state = "working";
    row.firstSeen = Day1;
    row.lastSeen = Day1 + 60;
    row.timesSeen = 2;
    row.lastCheck = Day1 + 120;
    row.outcome = "working";
    row.protocols = "http,https";
    row.anonymity = "anonymous";
    row.anonymityHeader = std::move(header);
    row.latencyMs = latencyMs;
    row.exitAddress = "198.51.100.7";
    row.country = "DE";
    row.sources = std::move(sources);
    return row;
}

TEST(PoolRows, EveryFieldSurvivesEachFormat) {
    struct Case {
        const char* name;
        Pool::ProxyRow row;
        const char* csvTail;  // the CSV line from the anonymity header on
    };
    // Only the fields a harvest gives are set. Everything a check would fill keeps its default, so
    // the CSV tail starts with six empty columns.
    Pool::ProxyRow unchecked;
    unchecked.address = "10.0.0.9:80";
    unchecked.state = "unchecked";
    unchecked.timesSeen = 1;
    unchecked.firstSeen = unchecked.lastSeen = Day1;
    unchecked.isNew = true;
    // Working over http while tampering with https: protocols narrows to http, and tampered
    // becomes the row's last CSV column.
    Pool::ProxyRow intercepted = Row("1.2.3.4:80", "Via", "site 1", 120);
    intercepted.protocols = "http";
    intercepted.tampered = "https";
    const Case cases[] = {
        {"plain", Row("1.2.3.4:80", "Via", "site 1,mylist", 120),
         "Via,\"http,https\",DE,198.51.100.7,working,2027-01-15T08:02:00Z,2027-01-15T08:00:00Z,"
         "2027-01-15T08:01:00Z,2,\"site 1,mylist\",0,"},
        {"quotes and backslashes", Row("1.2.3.4:80", "X-\"a\"\\b", "a \"b\"", 0),
         "\"X-\"\"a\"\"\\b\",\"http,https\",DE,198.51.100.7,working,2027-01-15T08:02:00Z,2027-01-15T08:00:00Z,"
         "2027-01-15T08:01:00Z,2,\"a \"\"b\"\"\",0,"},
        {"control characters and line ends", Row("1.2.3.4:80", "a\nb\r\x01\t", "", 5),
         "\"a\nb\r\x01\t\",\"http,https\",DE,198.51.100.7,working,2027-01-15T08:02:00Z,2027-01-15T08:00:00Z,"
         "2027-01-15T08:01:00Z,2,,0,"},
        {"UTF-8 and DEL", Row("1.2.3.4:80", "Zürich \u2028 \x7f", "ソース", 5),
         "Zürich \u2028 \x7f,\"http,https\",DE,198.51.100.7,working,2027-01-15T08:02:00Z,2027-01-15T08:00:00Z,"
         "2027-01-15T08:01:00Z,2,ソース,0,"},
        {"empty parts of a list", Row("1.2.3.4:80", "", ",a,,b,", -1),
         ",\"http,https\",DE,198.51.100.7,working,2027-01-15T08:02:00Z,2027-01-15T08:00:00Z,"
         "2027-01-15T08:01:00Z,2,\",a,,b,\",0,"},
        {"never checked", unchecked, ",,,,,,2027-01-15T08:00:00Z,2027-01-15T08:00:00Z,1,,1,"},
        {"https tampered with", intercepted,
         "Via,http,DE,198.51.100.7,working,2027-01-15T08:02:00Z,2027-01-15T08:00:00Z,2027-01-15T08:01:00Z,2,"
         "site 1,0,https"},
    };
    // Each row is checked in all three formats: JSON, CSV and txt.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Pool::ProxyRow& row = testCase.row;
        // Two copies of the row, so the separator between JSON rows is exercised as well.
        const auto json = nlohmann::json::parse(Written(Pool::OutputFormat::Json, {row, row}));
        ASSERT_EQ(json.size(), 2u);
        EXPECT_EQ(json[0], Parsed(row));
        EXPECT_EQ(json[1], Parsed(row));

        const std::string csv = Written(Pool::OutputFormat::Csv, {row});
        // The header runs up to and including its first '\n'. A newline inside a quoted field
        // comes later, in the row line, so it cannot end the header early.
        const std::string header = csv.substr(0, csv.find('\n') + 1);
        // The first four columns hold no comma, quote or line end in any case, so they are
        // expected bare. Latency is empty when it is negative.
        const std::string start = row.address + "," + row.state + "," +
                                  (row.latencyMs < 0 ? std::string() : std::to_string(row.latencyMs)) + "," +
                                  row.anonymity + ",";
        // The cases show the quoting rule: a field with a comma, a quote or a line end is wrapped
        // in quotes, with its inner quotes doubled. UTF-8 text, U+2028 and DEL pass bare.
        EXPECT_EQ(csv.substr(header.size()), start + testCase.csvTail + "\r\n");  // RFC 4180: CR LF

        // txt writes the address alone on its line, whatever else the row holds.
        EXPECT_EQ(Written(Pool::OutputFormat::Txt, {row}), row.address + "\n");
    }
    // Invalid UTF-8 is replaced, never written into the document.
    const auto replaced =
        nlohmann::json::parse(Written(Pool::OutputFormat::Json, {Row("1.2.3.4:80", "a\xff\xfe", "", 1)}));
    // Each invalid byte is replaced by its own U+FFFD, so the two bad bytes become two replacement
    // characters.
    EXPECT_EQ(replaced[0]["revealing_header"], "a\uFFFD\uFFFD");
    // With no rows, Begin and End alone still give a valid empty array.
    EXPECT_EQ(nlohmann::json::parse(Written(Pool::OutputFormat::Json, {})), nlohmann::json::array());
}

TEST(PoolRows, IsoTimes) {
    const std::pair<Pool::UnixTime, const char*> cases[] = {
        {0, ""},  // never
        {1, "1970-01-01T00:00:01Z"},
        {951'782'400, "2000-02-29T00:00:00Z"},
        {951'868'799, "2000-02-29T23:59:59Z"},
        {Day1, "2027-01-15T08:00:00Z"},
        {4'102'444'799, "2099-12-31T23:59:59Z"},
        {253'402'300'799, "9999-12-31T23:59:59Z"},
    };
    // The cases cover 0 read as never (an empty string), the first and last second of a leap day,
    // and the last second of a four-digit year.
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(Pool::IsoTime(time), text) << time;
    }
}

// A pool long enough for several handed-over batches and for the sources to be read in one pass
// part-way: proxy i is listed by source i % 3, every fifth also by "extra", every seventh by none;
// every fourth is working without a measured latency, so it is listed in the second pass. Two
// proxies, the last two measured, are listed by so many long-named sources that each row's text outgrows a
// batch's room: each needs a batch of its own.
class LongPool : public PoolFolder {
protected:
    static constexpr std::size_t Proxies = 2'000;

    // Items gives each proxy its address, with sources then replaced by ExpectedSources. Every
    // proxy is recorded working over http at Day1 + 60, one minute before the lists read it at
    // Day1 + 120.
    void SetUp() override {
        PoolFolder::SetUp();
        store = OpenPool(File());
        ASSERT_TRUE(store);
        std::vector<Pool::HarvestItem> items = PoolTest::Items(Proxies, "");
        std::vector<Pool::CheckRecord> checks;
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[i].sources = ExpectedSources(i);
            Pool::CheckRecord check;
            EXPECT_TRUE(Pool::SplitAddress(items[i].address, check.result));
            check.checkedAt = Day1 + 60;
            check.result.outcome = Check::Outcome::Working;
            check.result.protocols = Check::Bit(Check::Protocol::Http);
            // The two long rows are the slowest measured ones: listed one after the other.
            check.result.timings.totalMs = i % 4 == 0                 ? -1.0
                                           : i == 1'001 || i == 1'002 ? 500.0
                                                                      : static_cast<double>(i % 97);
            checks.push_back(check);
        }
        ASSERT_TRUE(store->RecordHarvest(items, Day1).error.empty());
        ASSERT_TRUE(store->RecordChecks(checks).Ok());
    }

    // The long rows are tested first because 1,001 is a multiple of 7; in the other order it would
    // get no sources. Examples: i = 10 gives "source 1" and "extra"; i = 35 gives none, since the
    // %7 test comes before the %5 one.
    static std::vector<std::string> ExpectedSources(std::size_t i) {
        if (i == 1'001 || i == 1'002) {
            std::vector<std::string> many;
            for (int source = 0; source < 300; ++source) {
                // Each name is over 1,000 characters, so each of the two rows carries more than
                // 300,000 bytes of sources.
                many.push_back("long source " + std::to_string(source) + std::string(1'000, 'x'));
            }
            return many;
        }
        if (i % 7 == 0) {
            return {};
        }
        std::vector<std::string> sources = {"source " + std::to_string(i % 3)};
        if (i % 5 == 0) {
            sources.push_back("extra");
        }
        return sources;
    }

    // The text one thread writes: each row formatted as it is read.
    std::string OneThread(const Pool::ListQuery& query) {
        std::string out;
        Pool::RowWriter writer(query.format);
        writer.Begin(out);
        EXPECT_TRUE(store
                        ->List(query, Day1 + 120,
                               [&](const Pool::ProxyRowView& row) {
                                   // The row is formatted inside the callback, straight from the
                                   // view that List hands over.
                                   writer.Row(row, out);
                                   return true;
                               })
                        .Ok());
        writer.End(out);
        return out;
    }

    std::unique_ptr<Pool::PoolStore> store;
};

TEST_F(LongPool, TwoThreadsWriteWhatOneWrites) {
    struct Case {
        Pool::OutputFormat format;
        std::size_t limit;
        std::size_t chunk;
    };
    // A chunk of 1 streams byte-sized pieces. The 1,500 measured proxies make up the first pass,
    // so a limit of 1,500 ends exactly at its last row and 1,600 reaches 100 rows into the second
    // pass.
    const Case cases[] = {
        {Pool::OutputFormat::Json, 0, 4096},       {Pool::OutputFormat::Json, 1'600, 1},
        {Pool::OutputFormat::Csv, 0, 1 << 16},     {Pool::OutputFormat::Txt, 0, 100},
        {Pool::OutputFormat::Json, 3, 1 << 16},    {Pool::OutputFormat::Json, 512, 1 << 16},
        {Pool::OutputFormat::Txt, 1'500, 1 << 16},
    };
    for (const Case& testCase : cases) {
        Pool::ListQuery query;
        query.format = testCase.format;
        query.limit = testCase.limit;
        SCOPED_TRACE(std::to_string(static_cast<int>(testCase.format)) + " limit " + std::to_string(testCase.limit));
        std::string streamed;
        std::size_t pieces = 0;
        const Pool::ListStreamResult result =
            Pool::StreamList(*store, query, Day1 + 120, testCase.chunk, [&](std::string_view text) {
                // StreamList is expected never to hand over an empty piece.
                EXPECT_FALSE(text.empty());
                streamed += text;
                ++pieces;
                return true;
            });
        EXPECT_TRUE(result.read.Ok()) << result.read.message;
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(streamed, OneThread(query));
        // Every piece but the last is a full chunk. With a chunk of 4,096 and 3 pieces, the text
        // holds at least 8,192 bytes.
        EXPECT_GE(streamed.size(), (pieces - 1) * testCase.chunk);  // pieces of the asked size, the last shorter
    }
}

TEST_F(LongPool, EveryRowHasItsOwnSourcesLookedUpOrReadInOnePass) {
    Pool::ListQuery query;
    query.format = Pool::OutputFormat::Json;
    std::string text;
    ASSERT_TRUE(Pool::StreamList(*store, query, Day1 + 120, 1 << 16, [&](std::string_view piece) {
                    text += piece;
                    return true;
                }).read.Ok());
    const auto rows = nlohmann::json::parse(text);
    ASSERT_EQ(rows.size(), Proxies);
    std::vector<std::string> addresses;
    for (const Pool::HarvestItem& item : PoolTest::Items(Proxies, "")) {
        addresses.push_back(item.address);
    }
    std::size_t unmeasured = 0;
    for (std::size_t listed = 0; listed < rows.size(); ++listed) {
        const auto& row = rows[listed];
        // The proxy's index is found by its address. An address missing from the list gives
        // Proxies, which the ASSERT_LT below rejects.
        const std::size_t i = static_cast<std::size_t>(
            std::find(addresses.begin(), addresses.end(), row["address"].get<std::string>()) - addresses.begin());
        ASSERT_LT(i, Proxies);
        // Each row must carry exactly its own proxy's sources in order, including the long rows
        // and the empty lists of every seventh proxy.
        EXPECT_EQ(row["sources"], nlohmann::json(ExpectedSources(i))) << "row " << listed << ", proxy " << i;
        // Measured rows must all come before unmeasured ones. Once one null latency has been seen,
        // any later measured row fails the check.
        if (row["latency_ms"].is_null()) {
            ++unmeasured;
        } else {
            EXPECT_EQ(unmeasured, 0u) << "a measured proxy after an unmeasured one, row " << listed;
        }
    }
    // Proxies / 4 = 500: the proxies with i % 4 == 0 are the ones recorded without a latency.
    EXPECT_EQ(unmeasured, Proxies / 4);
}

TEST_F(LongPool, AFailedWriteStopsTheReading) {
    Pool::ListQuery query;
    query.format = Pool::OutputFormat::Json;
    std::size_t calls = 0;
    // The writer accepts the first piece and refuses the second. A chunk of 256 makes sure there
    // are more pieces than that.
    const Pool::ListStreamResult result = Pool::StreamList(*store, query, Day1 + 120, 256, [&](std::string_view) {
        ++calls;
        return calls < 2;
    });
    // Stopping at the writer's refusal is not a read failure; it is reported through stopped.
    EXPECT_TRUE(result.read.Ok());
    EXPECT_TRUE(result.stopped);
    // No piece is handed over after the refusal.
    EXPECT_EQ(calls, 2u);
}

}  // namespace
