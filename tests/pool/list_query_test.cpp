// The filter reader that both `pool list` and the API read their filters with.
#include "pool/list_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// ParseDuration takes digits with an optional s, m, h or d suffix; bare digits mean seconds. These
// cases accept up to 366 days. Zero, a sign, a fraction, a leading space, an unknown unit, no
// digits, and a 20-digit count all give nullopt.
TEST(ListQuery, Durations) {
    const std::pair<const char*, std::optional<std::chrono::seconds>> cases[] = {
        {"90", 90s},
        {"90s", 90s},
        {"30m", 30min},
        {"24h", 24h},
        {"7d", 24h * 7},
        {"366d", 24h * 366},
        {"367d", std::nullopt},
        {"0h", std::nullopt},
        {"", std::nullopt},
        {"h", std::nullopt},
        {"-5m", std::nullopt},
        {"5w", std::nullopt},
        {"1.5h", std::nullopt},
        {"99999999999999999999d", std::nullopt},
        {" 5m", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Pool::ParseDuration(text), expected) << text;
    }
}

// ApplyFilter returns a message only when it refuses, so EXPECT_FALSE means the filter was
// accepted. One query gathers all eleven filters. "alive" with an empty value sets alive, and the
// country "de" is stored upper-cased as "DE".
TEST(ListQuery, GoodValuesSetTheQuery) {
    Pool::ListQuery query;
    EXPECT_FALSE(Pool::ApplyFilter("alive", "", query));
    EXPECT_FALSE(Pool::ApplyFilter("anonymity", "elite", query));
    EXPECT_FALSE(Pool::ApplyFilter("protocol", "socks5", query));
    EXPECT_FALSE(Pool::ApplyFilter("country", "de", query));
    EXPECT_FALSE(Pool::ApplyFilter("max-ms", "250", query));
    EXPECT_FALSE(Pool::ApplyFilter("seen-within", "24h", query));
    EXPECT_FALSE(Pool::ApplyFilter("new", "yes", query));
    EXPECT_FALSE(Pool::ApplyFilter("gone", "0", query));
    EXPECT_FALSE(Pool::ApplyFilter("sort", "first-seen", query));
    EXPECT_FALSE(Pool::ApplyFilter("limit", "10", query));
    EXPECT_FALSE(Pool::ApplyFilter("format", "json", query));
    EXPECT_TRUE(query.alive);
    EXPECT_EQ(query.anonymity, "elite");
    EXPECT_EQ(query.protocol, "socks5");
    EXPECT_EQ(query.country, "DE");
    EXPECT_EQ(query.maxMs, 250);
    EXPECT_EQ(query.seenWithin, 24h);
    EXPECT_TRUE(query.newOnly);
    EXPECT_FALSE(query.gone);
    EXPECT_EQ(query.sort, Pool::SortKey::FirstSeen);
    EXPECT_EQ(query.limit, 10u);
    EXPECT_EQ(query.format, Pool::OutputFormat::Json);
}

// Each refused pair gets a fresh query, which must stay at its defaults afterwards. Every message
// is non-empty and at most 120 characters, even for the 34-digit limit.
TEST(ListQuery, BadValuesAreRefusedWithAReasonAndChangeNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"alive", "maybe"},
        {"anonymity", "Elite"},
        {"anonymity", "elite'--"},
        {"protocol", "ftp"},
        {"country", "DEU"},
        {"country", "1A"},
        {"country", ""},
        {"max-ms", "0"},
        {"max-ms", "3600001"},
        {"max-ms", "12ms"},
        {"seen-within", "forever"},
        {"sort", "speed"},
        {"limit", "0"},
        {"limit", "1000001"},
        {"limit", "-1"},
        {"format", "xml"},
        {"colour", "red"},
        {"", ""},
        {"limit", "1111111111111111111111111111111111"},
    };
    for (const auto& [name, value] : cases) {
        Pool::ListQuery query;
        const auto error = Pool::ApplyFilter(name, value, query);
        ASSERT_TRUE(error) << name << "=" << value;
        EXPECT_FALSE(error->empty());
        EXPECT_LE(error->size(), 120u) << "the message does not echo unbounded input";
        EXPECT_FALSE(query.anonymity || query.protocol || query.country || query.maxMs || query.seenWithin);
        EXPECT_EQ(query.limit, 0u);
        EXPECT_EQ(query.format, Pool::OutputFormat::Txt);
    }
    Pool::ListQuery query;
    // A 5000-character filter name still gives the "unknown filter" message.
    EXPECT_NE(Pool::ApplyFilter(std::string(5000, 'x'), "1", query)->find("unknown filter"), std::string::npos);
}

}  // namespace
