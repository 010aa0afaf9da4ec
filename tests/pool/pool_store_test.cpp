// The pool's file: harvests and checks recorded, the list's filters and order, statistics, the
// schedule's due list, the schema's upgrade and the files it refuses.
#include "pool/pool_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "pool/pool_output.h"
#include "pool/schedule.h"
#include "pool_fixture.h"

namespace {

using PoolTest::Items;
using PoolTest::PoolFolder;

constexpr Pool::UnixTime Day1 = 1'800'000'000;
constexpr Pool::UnixTime Day2 = Day1 + 86400;

std::vector<std::string> Addresses(Pool::PoolStore& store, const Pool::ListQuery& query,
                                   Pool::UnixTime now = Day2 + 3600) {
    std::vector<std::string> found;
    const Pool::SqlStatus status = store.List(query, now, [&](const Pool::ProxyRowView& row) {
        found.emplace_back(row.address);
        return true;
    });
    EXPECT_TRUE(status.Ok()) << status.message;
    return found;
}

Pool::ProxyRow RowOf(Pool::PoolStore& store, const std::string& address) {
    return PoolTest::RowOf(store, address, Day2);
}

Pool::CheckRecord Working(const std::string& address, Pool::UnixTime at, double ms, Check::Anonymity anonymity,
                          const char* country, Check::ProtocolSet protocols = Check::Bit(Check::Protocol::Http)) {
    Pool::CheckRecord check;
    EXPECT_TRUE(Pool::SplitAddress(address, check.result));
    check.checkedAt = at;
    check.result.outcome = Check::Outcome::Working;
    check.result.protocols = protocols;
    check.result.anonymity = anonymity;
    check.result.revealingHeader = anonymity == Check::Anonymity::Anonymous ? "Via" : "";
    check.result.timings.totalMs = ms;
    check.result.timings.connectMs = ms / 4;
    check.result.exitAddress = "198.51.100.1";
    check.result.country = country;
    return check;
}

Pool::CheckRecord Failed(const std::string& address, Pool::UnixTime at,
                         Check::Outcome outcome = Check::Outcome::Refused) {
    Pool::CheckRecord check;
    EXPECT_TRUE(Pool::SplitAddress(address, check.result));
    check.checkedAt = at;
    check.result.outcome = outcome;
    return check;
}

constexpr auto Elite = Check::Anonymity::Elite;
constexpr auto Anonymous = Check::Anonymity::Anonymous;
constexpr auto Transparent = Check::Anonymity::Transparent;

TEST_F(PoolFolder, HarvestsRecordFirstLastAndTimesSeenWithTheirSources) {
    auto store = OpenPool(File());
    ASSERT_TRUE(store);
    std::vector<Pool::HarvestItem> first = {{"1.1.1.1:80", "http", {"site 3"}},
                                            {"2.2.2.2:8080", "http", {"site 3", "mylist"}}};
    const Pool::RecordReport one = store->RecordHarvest(first, Day1);
    EXPECT_EQ(one.recorded, 2u);
    EXPECT_EQ(one.newItems, 2u);
    EXPECT_EQ(one.notRecorded, 0u);
    EXPECT_TRUE(one.error.empty()) << one.error;

    std::vector<Pool::HarvestItem> second = {{"2.2.2.2:8080", "http", {"mylist"}},
                                             {"3.3.3.3:3128", "socks5", {"mylist"}}};
    const Pool::RecordReport two = store->RecordHarvest(second, Day2);
    EXPECT_EQ(two.newItems, 1u);
    EXPECT_GT(two.harvestId, one.harvestId);

    const Pool::ProxyRow kept = RowOf(*store, "2.2.2.2:8080");
    EXPECT_EQ(kept.firstSeen, Day1);
    EXPECT_EQ(kept.lastSeen, Day2);
    EXPECT_EQ(kept.timesSeen, 2);
    EXPECT_EQ(kept.sources, "site 3,mylist");
    EXPECT_FALSE(kept.isNew);
    EXPECT_EQ(kept.state, "unchecked");
    EXPECT_TRUE(RowOf(*store, "3.3.3.3:3128").isNew);
    EXPECT_EQ(RowOf(*store, "3.3.3.3:3128").protocol, "socks5");

    Pool::ListQuery newOnly;
    newOnly.newOnly = true;
    EXPECT_EQ(Addresses(*store, newOnly), std::vector<std::string>{"3.3.3.3:3128"});
    Pool::ListQuery gone;
    gone.gone = true;
    EXPECT_EQ(Addresses(*store, gone), std::vector<std::string>{"1.1.1.1:80"});

    // The same harvest again: nothing new, and reopening the file changes nothing of it.
    store.reset();
    store = OpenPool(File());
    EXPECT_EQ(store->RecordHarvest(second, Day2 + 60).newItems, 0u);
    EXPECT_TRUE(Addresses(*store, newOnly).empty());
}

// A harvest that hands the same proxy over twice (two pages' spellings of it, one accepted and
// one reserved) counts it once, with the first listing's protocol and source, whether the second
// listing comes in the same write batch or a later one (a batch holds 10,000 items).
class RepeatedListing : public PoolFolder, public testing::WithParamInterface<std::size_t> {};

TEST_P(RepeatedListing, CountsOncePerHarvestWithTheFirstSource) {
    std::vector<Pool::HarvestItem> items = Items(10'001, "list");
    const std::string twice = items.front().address;
    items[GetParam()] = {twice, "socks5", {"other"}};
    auto store = OpenPool(File());
    ASSERT_TRUE(store);

    const Pool::RecordReport first = store->RecordHarvest(items, Day1);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.recorded, 10'000u);
    EXPECT_EQ(first.newItems, 10'000u);
    EXPECT_EQ(first.notRecorded, 0u);
    Pool::ProxyRow row = RowOf(*store, twice);
    EXPECT_EQ(row.timesSeen, 1);
    EXPECT_EQ(row.protocol, "http");
    EXPECT_EQ(row.sources, "list");

    const Pool::RecordReport second = store->RecordHarvest(items, Day2);
    EXPECT_EQ(second.recorded, 10'000u);
    EXPECT_EQ(second.newItems, 0u);
    row = RowOf(*store, twice);
    EXPECT_EQ(row.timesSeen, 2);
    EXPECT_EQ(row.lastSeen, Day2);
    EXPECT_EQ(row.sources, "list");
}

INSTANTIATE_TEST_SUITE_P(PoolFolder, RepeatedListing, testing::Values(1u, 9'999u, 10'000u),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(info.param == 1       ? "NextItem"
                                                : info.param == 9'999 ? "LastOfTheBatch"
                                                                      : "FirstOfTheNextBatch");
                         });

// A proxy the pool knows from a check only (a list checked without a harvest) is new to the first
// harvest that lists it, which is its first sighting; the next harvest keeps that.
TEST_F(PoolFolder, AProxyOnlyCheckedBeforeIsNewToItsFirstHarvest) {
    auto store = OpenPool(File());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->RecordChecks({Working("1.2.3.4:80", Day1, 50, Elite, "DE")}).Ok());
    const std::vector<Pool::HarvestItem> listed = {{"1.2.3.4:80", "http", {"list"}}};
    EXPECT_EQ(store->RecordHarvest(listed, Day2).newItems, 1u);
    Pool::ProxyRow row = RowOf(*store, "1.2.3.4:80");
    EXPECT_EQ(row.firstSeen, Day2);
    EXPECT_EQ(row.timesSeen, 1);
    EXPECT_TRUE(row.isNew);
    EXPECT_EQ(row.sources, "list");

    EXPECT_EQ(store->RecordHarvest(listed, Day2 + 60).newItems, 0u);
    row = RowOf(*store, "1.2.3.4:80");
    EXPECT_EQ(row.firstSeen, Day2);
    EXPECT_EQ(row.lastSeen, Day2 + 60);
    EXPECT_EQ(row.timesSeen, 2);
    EXPECT_EQ(row.state, "working");
}

// A harvest in which every page failed, or one whose recording stopped midway (a full disk, here a
// trigger that refuses one address of its second batch), is not the latest harvest: --new and
// --gone still answer for the one before it.
TEST_F(PoolFolder, AnEmptyOrUnfinishedHarvestIsNeverTheLatest) {
    struct Case {
        const char* name;
        std::size_t items;  // of the second harvest, after the first one's three
        bool failsMidway;
    };
    const Case cases[] = {{"empty", 0, false}, {"unfinished", 10'001, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = OpenPool(File(std::string(c.name) + ".sqlite"));
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->RecordHarvest(Items(3, "list"), Day1).error.empty());
        const auto second = Items(c.items, "other", 100);
        if (c.failsMidway) {
            ASSERT_TRUE(store->Db()
                            .Execute(("CREATE TRIGGER full_disk BEFORE INSERT ON proxy WHEN NEW.address = '" +
                                      second.back().address + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                         .c_str())
                            .Ok());
        }
        const Pool::RecordReport report = store->RecordHarvest(second, Day2);
        EXPECT_EQ(report.error.empty(), !c.failsMidway) << report.error;
        Pool::ListQuery newOnly, gone;
        newOnly.newOnly = true;
        gone.gone = true;
        EXPECT_EQ(Addresses(*store, newOnly),
                  (std::vector<std::string>{"10.0.0.0:8080", "10.0.0.1:8080", "10.0.0.2:8080"}));
        EXPECT_EQ(Addresses(*store, gone), std::vector<std::string>{});
        EXPECT_TRUE(RowOf(*store, "10.0.0.0:8080").isNew);
        Pool::PoolStats stats;
        ASSERT_TRUE(store->Stats(stats).Ok());
        EXPECT_EQ(stats.harvests, 1);
        EXPECT_EQ(stats.lastHarvest, Day1);
    }
}

TEST_F(PoolFolder, TextFromPagesIsStoredAsItIsNeverRunAsSql) {
    auto store = OpenPool(File());
    ASSERT_TRUE(store);
    const std::string hostile = "1.2.3.4:80'); DROP TABLE proxy; --";
    const std::string source = "x' OR 1=1; DELETE FROM source; --\xff\x01";
    ASSERT_EQ(store->RecordHarvest({{hostile, "http", {source}}, {"5.6.7.8:80", "http", {}}}, Day1).recorded, 2u);
    EXPECT_TRUE(store->Contains(hostile));
    EXPECT_EQ(RowOf(*store, hostile).sources, source);
    Pool::ListQuery json;
    json.format = Pool::OutputFormat::Json;
    std::string out;
    Pool::RowWriter writer(Pool::OutputFormat::Json);
    writer.Begin(out);
    ASSERT_TRUE(store
                    ->List(json, Day1,
                           [&](const Pool::ProxyRowView& row) {
                               writer.Row(row, out);
                               return true;
                           })
                    .Ok());
    writer.End(out);
    const auto parsed = nlohmann::json::parse(out);  // invalid UTF-8 replaced, never a broken document
    EXPECT_EQ(parsed.size(), 2u);
}

class CheckedPool : public PoolFolder {
protected:
    void SetUp() override {
        PoolFolder::SetUp();
        store = OpenPool(File());
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->RecordHarvest(Items(6, "list"), Day1).error.empty());
        // 10.0.0.0 fast elite DE; .1 slow anonymous US over https; .2 transparent socks5;
        // .3 failed twice after working; .4 worked then failed once; .5 never checked.
        ASSERT_TRUE(
            store
                ->RecordChecks(
                    {Working("10.0.0.0:8080", Day2, 80, Elite, "DE"),
                     Working("10.0.0.1:8080", Day2, 900.4, Anonymous, "US",
                             Check::Bit(Check::Protocol::Http) | Check::Bit(Check::Protocol::Https)),
                     Working("10.0.0.2:8080", Day2, 300, Transparent, "DE", Check::Bit(Check::Protocol::Socks5)),
                     Working("10.0.0.3:8080", Day1, 50, Elite, "FR"), Failed("10.0.0.3:8080", Day2),
                     Failed("10.0.0.3:8080", Day2 + 1, Check::Outcome::TimedOut),
                     Working("10.0.0.4:8080", Day1, 120, Elite, "FR"), Failed("10.0.0.4:8080", Day2)})
                .Ok());
    }
    std::unique_ptr<Pool::PoolStore> store;
};

TEST_F(CheckedPool, FiltersAndOrder) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> filters;
        std::vector<std::string> expected;
    };
    const std::string a = "10.0.0.0:8080", b = "10.0.0.1:8080", c = "10.0.0.2:8080", d = "10.0.0.3:8080",
                      e = "10.0.0.4:8080", f = "10.0.0.5:8080";
    const Case cases[] = {
        {{}, {a, e, c, b, d, f}},  // the working set fastest first, then the failing d, the never-checked last
        {{{"alive", ""}}, {a, e, c, b}},
        {{{"alive", ""}, {"anonymity", "elite"}}, {a, e}},
        {{{"anonymity", "anonymous"}}, {a, e, b, d}},  // a level or better, as check's filter
        {{{"anonymity", "transparent"}}, {a, e, c, b, d}},
        {{{"protocol", "https"}}, {b}},
        {{{"protocol", "socks5"}}, {c}},
        {{{"protocol", "http"}}, {a, e, b, d, f}},  // f: unchecked, harvested as http
        {{{"country", "de"}, {"alive", ""}}, {a, c}},
        {{{"max-ms", "300"}, {"alive", ""}}, {a, e, c}},
        {{{"max-ms", "100"}}, {a}},  // d measured 50 ms before it failed: no longer a promise
        {{{"alive", ""}, {"limit", "2"}}, {a, e}},
        {{{"limit", "5"}}, {a, e, c, b, d}},  // a limit met among the failing ones
        {{{"limit", "6"}}, {a, e, c, b, d, f}},
        {{{"seen-within", "1h"}}, {a, e, c, b, d}},  // checked on day 2; f only harvested on day 1
        {{{"sort", "last-seen"}, {"limit", "1"}}, {d}},
        {{{"new", ""}}, {a, e, c, b, d, f}},  // one harvest so far: all of it is new
        {{{"gone", ""}}, {}},
    };
    for (const Case& testCase : cases) {
        Pool::ListQuery query;
        std::string label;
        for (const auto& [name, value] : testCase.filters) {
            ASSERT_FALSE(Pool::ApplyFilter(name, value, query));
            label += std::string(name) + "=" + value + " ";
        }
        EXPECT_EQ(Addresses(*store, query, Day2 + 1800), testCase.expected) << label;
    }
}

TEST_F(CheckedPool, LastSeenListsTheLatestHarvestFirstAndTheNeverHarvestedLast) {
    // Checked only (added by a check, never listed by a harvest), and checked after every other.
    ASSERT_TRUE(store->RecordChecks({Working("10.9.9.9:8080", Day2 + 60, 40, Elite, "DE")}).Ok());
    ASSERT_TRUE(store->RecordHarvest({{"10.0.0.5:8080", "http", {"list"}}}, Day2).error.empty());
    Pool::ListQuery query;
    ASSERT_FALSE(Pool::ApplyFilter("sort", "last-seen", query));
    const std::vector<std::string> order = Addresses(*store, query, Day2 + 1800);
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(order.front(), "10.0.0.5:8080");
    EXPECT_EQ(order[1], "10.0.0.3:8080");  // harvested on day 1 like the rest, checked last of them
    EXPECT_EQ(order.back(), "10.9.9.9:8080");
}

TEST_F(CheckedPool, AFailedCheckKeepsTheLastWorkingDetails) {
    const Pool::ProxyRow row = RowOf(*store, "10.0.0.4:8080");
    EXPECT_EQ(row.state, "working");  // one failure of two
    EXPECT_EQ(row.outcome, "refused");
    EXPECT_EQ(row.latencyMs, 120);
    EXPECT_EQ(row.country, "FR");
    EXPECT_EQ(RowOf(*store, "10.0.0.3:8080").state, "failing");
    EXPECT_EQ(RowOf(*store, "10.0.0.5:8080").state, "unchecked");
    EXPECT_EQ(store->Db().QueryInt("SELECT count(*) FROM check_result"), 8);
    // Reported bad by a client: a failed check.
    Pool::CheckRecord bad = Working("10.0.0.0:8080", Day2 + 5, 10, Elite, "DE");
    bad.reportedBad = true;
    ASSERT_TRUE(store->RecordChecks({bad}).Ok());
    EXPECT_EQ(RowOf(*store, "10.0.0.0:8080").outcome, "reported-bad");
    EXPECT_EQ(RowOf(*store, "10.0.0.0:8080").latencyMs, 80);
}

// A proxy that works over http and tampers with https (a tunnel to another certificate): the pool
// keeps the tampered protocol beside the working one, and a filter for https never passes it.
TEST_F(CheckedPool, ATamperedProtocolIsKeptAndNeverPassesItsFilter) {
    Pool::CheckRecord intercepting = Working("10.0.0.6:8080", Day2, 60, Elite, "DE");
    intercepting.result.tampered = Check::Bit(Check::Protocol::Https);
    ASSERT_TRUE(store->RecordChecks({intercepting}).Ok());
    const Pool::ProxyRow row = RowOf(*store, "10.0.0.6:8080");
    EXPECT_EQ(row.state, "working");
    EXPECT_EQ(row.protocols, "http");
    EXPECT_EQ(row.tampered, "https");
    EXPECT_EQ(store->Db().QueryInt("SELECT count(*) FROM check_result WHERE tampered = 'https'"), 1);
    Pool::ListQuery https;
    ASSERT_FALSE(Pool::ApplyFilter("protocol", "https", https));
    EXPECT_EQ(Addresses(*store, https), std::vector<std::string>{"10.0.0.1:8080"});
    // A later clean check clears it.
    ASSERT_TRUE(store->RecordChecks({Working("10.0.0.6:8080", Day2 + 60, 60, Elite, "DE")}).Ok());
    EXPECT_EQ(RowOf(*store, "10.0.0.6:8080").tampered, "");
}

TEST_F(CheckedPool, StatsCountStatesAndEachSourcesShareOfWorkingProxies) {
    ASSERT_TRUE(store->RecordHarvest({{"10.0.0.0:8080", "http", {"other"}}, {"9.9.9.9:80", "http", {"other"}}}, Day2)
                    .error.empty());
    Pool::PoolStats stats;
    ASSERT_TRUE(store->Stats(stats).Ok());
    EXPECT_EQ(stats.total, 7);
    EXPECT_EQ(stats.byState, (std::map<std::string, std::int64_t>{{"failing", 1}, {"unchecked", 2}, {"working", 4}}));
    EXPECT_EQ(stats.byAnonymity,
              (std::map<std::string, std::int64_t>{{"anonymous", 1}, {"elite", 2}, {"transparent", 1}}));
    EXPECT_EQ(stats.byCountry, (std::map<std::string, std::int64_t>{{"DE", 2}, {"FR", 1}, {"US", 1}}));
    ASSERT_EQ(stats.bySource.size(), 2u);
    EXPECT_EQ(stats.bySource[0].name, "list");
    EXPECT_EQ(stats.bySource[0].listed, 6);
    EXPECT_EQ(stats.bySource[0].working, 4);
    EXPECT_EQ(stats.bySource[1].name, "other");
    EXPECT_EQ(stats.bySource[1].working, 1);
    EXPECT_EQ(stats.harvests, 2);

    const auto json = nlohmann::json::parse(Pool::StatsJson(stats));
    EXPECT_DOUBLE_EQ(json["by_source"][1]["working_share"].get<double>(), 0.5);
    EXPECT_NE(Pool::StatsText(stats).find("50.0%"), std::string::npos);
}

// The proxies a round at now is handed, in order.
std::vector<std::string> DueAt(Pool::PoolStore& store, Pool::UnixTime now, std::size_t limit = 100) {
    std::vector<Pool::DueProxy> proxies;
    const Pool::SqlStatus status = store.Due(now, limit, proxies);
    EXPECT_TRUE(status.Ok()) << status.message;
    std::vector<std::string> addresses;
    for (const auto& proxy : proxies) {
        addresses.push_back(proxy.address);
    }
    return addresses;
}

TEST_F(CheckedPool, DueFollowsTheScheduleOverdueWorkingProxiesFirst) {
    const std::string a = "10.0.0.0:8080", b = "10.0.0.1:8080", c = "10.0.0.2:8080", d = "10.0.0.3:8080",
                      e = "10.0.0.4:8080", f = "10.0.0.5:8080";
    struct Case {
        Pool::UnixTime now;
        std::size_t limit;
        std::vector<std::string> expected;
    };
    // Never checked at once; working ones after 30 min, .4 too (one failure, still working); .3
    // left the working set at its second failure (Day2 + 1) and backs off 1 h.
    const Case cases[] = {
        {Day2 + 60, 100, {f}},
        {Day2 + 1800, 100, {a, b, c, e, f}},
        {Day2 + 1800, 2, {a, b}},  // overdue working ones before the never checked
        {Day2 + 3601, 100, {a, b, c, e, f, d}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(DueAt(*store, testCase.now, testCase.limit), testCase.expected) << testCase.now - Day2;
        ASSERT_TRUE(store->Db().Execute("UPDATE proxy SET lease_until = NULL").Ok());  // each case a round of its own
    }
}

TEST_F(CheckedPool, AReportMakesTheProxyDueAtOnce) {
    // .0 is working (due at Day2 + 1800), .3 failing (due at Day2 + 3601); reports never push
    // either further away, however many come.
    const std::pair<const char*, Pool::UnixTime> reports[] = {
        {"10.0.0.0:8080", Day2 + 5}, {"10.0.0.3:8080", Day2 + 5}, {"10.0.0.3:8080", Day2 + 6}};
    for (const auto& [address, at] : reports) {
        Pool::CheckRecord bad = Failed(address, at);
        bad.reportedBad = true;
        ASSERT_TRUE(store->RecordChecks({bad}).Ok());
    }
    EXPECT_EQ(RowOf(*store, "10.0.0.0:8080").state, "working");  // one report of two checks: still served
    EXPECT_EQ(DueAt(*store, Day2 + 10), (std::vector<std::string>{"10.0.0.0:8080", "10.0.0.5:8080", "10.0.0.3:8080"}));
}

// Two rounds at once (serve's and a cron job's), each on a connection of its own.
TEST_F(CheckedPool, ARoundLeasesWhatItTakesUntilItsResultsOrTheLeaseEnd) {
    auto other = OpenPool(File());
    ASSERT_TRUE(other);
    EXPECT_EQ(DueAt(*store, Day2 + 1800), (std::vector<std::string>{"10.0.0.0:8080", "10.0.0.1:8080", "10.0.0.2:8080",
                                                                    "10.0.0.4:8080", "10.0.0.5:8080"}));
    EXPECT_EQ(DueAt(*other, Day2 + 1800), std::vector<std::string>{});
    // .3 fell due after the first round took its share; .0's result ended its lease.
    ASSERT_TRUE(store->RecordChecks({Failed("10.0.0.0:8080", Day2 + 1900)}).Ok());
    EXPECT_EQ(DueAt(*other, Day2 + 3601), std::vector<std::string>{"10.0.0.3:8080"});
    EXPECT_EQ(DueAt(*other, Day2 + 3800), std::vector<std::string>{"10.0.0.0:8080"});
    // The first round died: what it held comes back once the lease ran out.
    const Pool::UnixTime expired = Day2 + 1800 + Pool::DueLease.count();
    EXPECT_EQ(DueAt(*other, expired - 1), std::vector<std::string>{});
    EXPECT_EQ(DueAt(*other, expired),
              (std::vector<std::string>{"10.0.0.1:8080", "10.0.0.2:8080", "10.0.0.4:8080", "10.0.0.5:8080"}));
}

TEST_F(CheckedPool, SkippedProxiesAreCountedApartAndLeftOutOfRounds) {
    // .5 never checked, .0 working: both private addresses to a checker without --allow-private;
    // 10.9.9.9 is not in the pool and gets no row.
    ASSERT_TRUE(store
                    ->RecordChecks({Failed("10.0.0.5:8080", Day2, Check::Outcome::Skipped),
                                    Failed("10.0.0.0:8080", Day2, Check::Outcome::Skipped),
                                    Failed("10.9.9.9:8080", Day2, Check::Outcome::Skipped)})
                    .Ok());
    EXPECT_FALSE(store->Contains("10.9.9.9:8080"));
    for (const char* address : {"10.0.0.5:8080", "10.0.0.0:8080"}) {
        EXPECT_EQ(RowOf(*store, address).state, "skipped") << address;
    }
    Pool::PoolStats stats;
    ASSERT_TRUE(store->Stats(stats).Ok());
    EXPECT_EQ(stats.byState, (std::map<std::string, std::int64_t>{{"failing", 1}, {"skipped", 2}, {"working", 3}}));
    EXPECT_EQ(nlohmann::json::parse(Pool::StatsJson(stats))["by_state"]["skipped"], 2);
    EXPECT_NE(Pool::StatsText(stats).find("skipped"), std::string::npos);

    EXPECT_EQ(DueAt(*store, Day2 + 3601),
              (std::vector<std::string>{"10.0.0.1:8080", "10.0.0.2:8080", "10.0.0.4:8080", "10.0.0.3:8080"}));
    // A day later they are tried again (a setting may have changed); a check that reaches one
    // ends its skip.
    const Pool::UnixTime later = Day2 + Pool::SkippedRecheck.count();
    const auto dueLater = DueAt(*store, later);
    EXPECT_NE(std::find(dueLater.begin(), dueLater.end(), "10.0.0.5:8080"), dueLater.end());
    ASSERT_TRUE(store->RecordChecks({Working("10.0.0.5:8080", later, 90, Elite, "NL")}).Ok());
    EXPECT_EQ(RowOf(*store, "10.0.0.5:8080").state, "working");
}

TEST_F(CheckedPool, OutputFormats) {
    Pool::ListQuery query;
    ASSERT_FALSE(Pool::ApplyFilter("alive", "", query));
    auto render = [&](Pool::OutputFormat format) {
        query.format = format;
        std::string out;
        Pool::RowWriter writer(format);
        writer.Begin(out);
        EXPECT_TRUE(store
                        ->List(query, Day2,
                               [&](const Pool::ProxyRowView& row) {
                                   writer.Row(row, out);
                                   return true;
                               })
                        .Ok());
        writer.End(out);
        return out;
    };
    EXPECT_EQ(render(Pool::OutputFormat::Txt), "10.0.0.0:8080\n10.0.0.4:8080\n10.0.0.2:8080\n10.0.0.1:8080\n");
    const std::string csv = render(Pool::OutputFormat::Csv);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "address,state,latency_ms,anonymity,revealing_header,protocols,country,exit_address,outcome,"
              "last_check,first_seen,last_seen,times_seen,sources,new,tampered\r");
    EXPECT_NE(csv.find("10.0.0.1:8080,working,900,anonymous,Via,\"http,https\",US,"), std::string::npos) << csv;
    const auto json = nlohmann::json::parse(render(Pool::OutputFormat::Json));
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[3]["protocols"], nlohmann::json({"http", "https"}));
    EXPECT_EQ(json[0]["latency_ms"], 80);
    EXPECT_EQ(json[0]["first_seen"], Pool::IsoTime(Day1));
    EXPECT_EQ(nlohmann::json::parse([&] {
                  std::string out;
                  Pool::RowWriter writer(Pool::OutputFormat::Json);
                  writer.Begin(out);
                  writer.End(out);
                  return out;
              }())
                  .size(),
              0u);
}

TEST(PoolAddress, SplitAndJoin) {
    const std::pair<const char*, bool> cases[] = {
        {"1.2.3.4:80", true},  {"[2001:db8::1]:3128", true}, {"1.2.3.4", false},
        {":80", false},        {"1.2.3.4:0", false},         {"1.2.3.4:65536", false},
        {"1.2.3.4:8o", false}, {"1.2.3.4:", false},          {"[]:80", false},
    };
    for (const auto& [text, good] : cases) {
        Check::CheckResult result;
        ASSERT_EQ(Pool::SplitAddress(text, result), good) << text;
        if (good) {
            EXPECT_EQ(Pool::AddressOf(result), text);
        }
    }
}

TEST_F(PoolFolder, AnOlderFileIsUpgradedKeepingItsProxies) {
    struct Case {
        int version;
        const char* proxies;         // what that version's file held
        const char* workingAddress;  // one working before the upgrade, or null
    };
    const Case cases[] = {
        {1,
         "INSERT INTO proxy(address, first_seen, last_seen, times_seen, first_harvest, last_harvest) "
         "VALUES('7.7.7.7:80', 1800000000, 1800000000, 3, 1, 1)",
         nullptr},
        // Version 3 lists the working set from a new index: what version 2 held working is listed.
        {2,
         "INSERT INTO proxy(address, first_seen, last_seen, times_seen, first_harvest, last_harvest, check_count, "
         "alive, last_check, outcome, protocols, anonymity, latency_ms, country) VALUES"
         "('7.7.7.7:80', 1800000000, 1800000000, 3, 1, 1, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL),"
         "('8.8.8.8:80', 1800000000, 1800000000, 1, 1, 1, 1, 1, 1800000100, 'working', 'http', 'elite', 40, 'NL')",
         "8.8.8.8:80"},
        // Version 4 adds what a check found tampered with, in the working set's index too.
        {3,
         "INSERT INTO proxy(address, first_seen, last_seen, times_seen, first_harvest, last_harvest, check_count, "
         "alive, last_check, outcome, protocols, anonymity, latency_ms, country) VALUES"
         "('7.7.7.7:80', 1800000000, 1800000000, 3, 1, 1, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL),"
         "('8.8.8.8:80', 1800000000, 1800000000, 1, 1, 1, 1, 1, 1800000100, 'working', 'http', 'elite', 40, 'NL')",
         "8.8.8.8:80"},
        // Version 6 keeps when the pool took a proxy in and when it last worked, for pruning.
        {5,
         "INSERT INTO proxy(address, first_seen, last_seen, times_seen, first_harvest, last_harvest, check_count, "
         "alive, last_check, outcome, protocols, anonymity, latency_ms, country) VALUES"
         "('7.7.7.7:80', 1800000000, 1800000000, 3, 1, 1, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL),"
         "('8.8.8.8:80', 1800000000, 1800000000, 1, 1, 1, 1, 1, 1800000100, 'working', 'http', 'elite', 40, 'NL')",
         "8.8.8.8:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        const auto file = File("v" + std::to_string(c.version));
        {
            Pool::Database db;
            ASSERT_TRUE(db.Open(file, true, false).Ok());
            for (int version = 0; version < c.version; ++version) {
                ASSERT_TRUE(db.Execute(Pool::Migrations()[static_cast<std::size_t>(version)]).Ok());
            }
            ASSERT_TRUE(db.Execute(("UPDATE harvora_schema SET version = " + std::to_string(c.version) +
                                    "; INSERT INTO harvest(started, items) VALUES(1800000000, 1);" + c.proxies)
                                       .c_str())
                            .Ok());
        }
        auto store = OpenPool(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Db().QueryInt("SELECT version FROM harvora_schema"), Pool::SchemaVersion);
        EXPECT_EQ(store->Db().QueryInt("PRAGMA application_id"), Pool::ApplicationId);
        EXPECT_EQ(RowOf(*store, "7.7.7.7:80").timesSeen, 3);
        // What a prune goes by: when the pool took a proxy in, when a check last found it working.
        EXPECT_EQ(store->Db().QueryInt("SELECT added FROM proxy WHERE address = '7.7.7.7:80'"), 1'800'000'000);
        if (c.workingAddress != nullptr) {
            EXPECT_EQ(store->Db().QueryInt("SELECT last_working FROM proxy WHERE address = '8.8.8.8:80'"),
                      1'800'000'100);
        }
        Pool::ListQuery alive;
        alive.alive = true;
        if (c.workingAddress != nullptr) {
            EXPECT_EQ(Addresses(*store, alive), std::vector<std::string>{c.workingAddress});
            EXPECT_EQ(RowOf(*store, c.workingAddress).latencyMs, 40);
        }
        Pool::CheckRecord check = Working("7.7.7.7:80", Day2, 100, Elite, "NL");
        check.result.tampered = Check::Bit(Check::Protocol::Https);
        ASSERT_TRUE(store->RecordChecks({check}).Ok());
        EXPECT_EQ(RowOf(*store, "7.7.7.7:80").state, "working");
        EXPECT_EQ(RowOf(*store, "7.7.7.7:80").tampered, "https");
        EXPECT_EQ(Addresses(*store, alive).front(), c.workingAddress ? c.workingAddress : "7.7.7.7:80");
    }
}

// What version 3 left behind: an empty harvest taken as the latest, and a working proxy backed off
// for hours by its one failure. The upgrade leaves the one out and brings the other's check in.
TEST_F(PoolFolder, AVersion3FileForgetsItsEmptyHarvestAndItsBackedOffWorkingProxies) {
    const auto file = File();
    {
        Pool::Database db;
        ASSERT_TRUE(db.Open(file, true, false).Ok());
        for (std::size_t version = 0; version < 3; ++version) {
            ASSERT_TRUE(db.Execute(Pool::Migrations()[version]).Ok());
        }
        ASSERT_TRUE(db.Execute("UPDATE harvora_schema SET version = 3;"
                               "INSERT INTO harvest(id, started, items) VALUES(1, 1800000000, 1), (2, 1800003600, 0);"
                               "INSERT INTO proxy(address, first_seen, last_seen, times_seen, first_harvest, "
                               "last_harvest, check_count, fail_bits, fail_streak, alive, last_check, next_check, "
                               "outcome) VALUES('7.7.7.7:80', 1800000000, 1800000000, 1, 1, 1, 2, 1, 1, 1, "
                               "1800000100, 1800003700, 'refused')")
                        .Ok());
    }
    auto store = OpenPool(file);
    ASSERT_TRUE(store);
    Pool::ListQuery newOnly, gone;
    newOnly.newOnly = true;
    gone.gone = true;
    EXPECT_EQ(Addresses(*store, newOnly), std::vector<std::string>{"7.7.7.7:80"});
    EXPECT_EQ(Addresses(*store, gone), std::vector<std::string>{});
    EXPECT_EQ(DueAt(*store, 1'800'000'100 + 1800), std::vector<std::string>{"7.7.7.7:80"});
}

TEST_F(PoolFolder, FilesThatAreNotAPoolOfOursAreRefusedUntouchedNewOnesAreStamped) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* message;
    };
    const Case cases[] = {
        {"text", [](const auto& file) { std::ofstream(file) << std::string(5000, 'x'); }, "not an SQLite database"},
        {"foreign",
         [](const auto& file) {
             Pool::Database db;
             ASSERT_TRUE(db.Open(file, true, false).Ok());
             ASSERT_TRUE(db.Execute("CREATE TABLE moz_places(id INTEGER); INSERT INTO moz_places VALUES(1)").Ok());
         },
         "another program"},
        // Empty but written by someone (its header is there): neither adopted nor given our schema.
        {"empty foreign",
         [](const auto& file) {
             Pool::Database db;
             ASSERT_TRUE(db.Open(file, true, false).Ok());
             ASSERT_TRUE(db.Execute("PRAGMA user_version = 7").Ok());
         },
         "another program"},
        {"foreign id",
         [](const auto& file) {
             Pool::Database db;
             ASSERT_TRUE(db.Open(file, true, false).Ok());
             ASSERT_TRUE(db.Execute("PRAGMA application_id = 1234; CREATE TABLE harvora_schema(version INTEGER)").Ok());
         },
         "another program"},
        {"newer",
         [](const auto& file) {
             Pool::Database db;
             ASSERT_TRUE(db.Open(file, true, false).Ok());
             ASSERT_TRUE(db.Execute("CREATE TABLE harvora_schema(version INTEGER); "
                                    "INSERT INTO harvora_schema VALUES(99); CREATE TABLE proxy(x)")
                             .Ok());
         },
         "newer Harvora (pool version 99"},
    };
    for (const Case& c : cases) {
        const auto file = File(c.name);
        c.make(file);
        const std::string before = Slurp(file);
        std::string error;
        EXPECT_FALSE(Pool::PoolStore::Open(file, Pool::OpenMode::Create, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_EQ(Slurp(file), before) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << c.name;
    }
    // A new file, and an empty one (touch, mktemp), become pools with our id.
    std::ofstream(File("touched")).close();
    for (const char* name : {"new", "touched"}) {
        auto store = OpenPool(File(name));
        ASSERT_TRUE(store) << name;
        EXPECT_EQ(store->Db().QueryInt("PRAGMA application_id"), Pool::ApplicationId) << name;
        EXPECT_EQ(store->Db().QueryInt("SELECT version FROM harvora_schema"), Pool::SchemaVersion) << name;
    }
    std::string error;
    EXPECT_FALSE(Pool::PoolStore::Open(File("missing"), Pool::OpenMode::MustExist, error));
    EXPECT_NE(error.find("no pool here yet"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(File("missing")));
}

constexpr Pool::UnixTime Day = 86400;

std::int64_t Count(Pool::PoolStore& store, const char* sql) {
    return store.Db().QueryInt(sql).value_or(-1);
}

// Each proxy harvested and checked at its own times before now; the prune at now removes those
// that no harvest listed, no check found working and the pool did not take in within 30 days.
TEST_F(PoolFolder, APruneRemovesProxiesNeitherListedNorWorkingNorNewWithTheirChecksAndSources) {
    constexpr Pool::UnixTime now = Day1 + 60 * Day;
    struct Case {
        const char* address;
        Pool::UnixTime harvested;  // 0: never
        std::vector<Pool::CheckRecord> checks;
        bool kept;
    };
    const Case cases[] = {
        {"10.0.0.1:80", now - 40 * Day, {}, false},
        {"10.0.0.2:80", now - 10 * Day, {}, true},
        {"10.0.0.3:80",
         now - 40 * Day,
         {Working("10.0.0.3:80", now - 35 * Day, 50, Elite, "NL"), Failed("10.0.0.3:80", now - 34 * Day),
          Failed("10.0.0.3:80", now - 33 * Day)},
         false},
        {"10.0.0.4:80",
         now - 40 * Day,
         {Working("10.0.0.4:80", now - 5 * Day, 50, Elite, "NL"), Failed("10.0.0.4:80", now - 4 * Day),
          Failed("10.0.0.4:80", now - 3 * Day)},
         true},
        {"10.0.0.5:80", 0, {Failed("10.0.0.5:80", now - 40 * Day), Failed("10.0.0.5:80", now - Day)}, false},
        {"10.0.0.6:80", 0, {Failed("10.0.0.6:80", now - 10 * Day)}, true},
        // In the working set, however long ago it was listed and checked.
        {"10.0.0.7:80", now - 40 * Day, {Working("10.0.0.7:80", now - 35 * Day, 50, Elite, "NL")}, true},
    };
    auto store = OpenPool(File());
    ASSERT_TRUE(store);
    std::vector<const Case*> byHarvest;
    for (const Case& c : cases) {
        if (c.harvested != 0) {
            byHarvest.push_back(&c);
        }
    }
    std::sort(byHarvest.begin(), byHarvest.end(), [](auto* a, auto* b) { return a->harvested < b->harvested; });
    for (const Case* c : byHarvest) {
        ASSERT_TRUE(store->RecordHarvest({{c->address, "http", {"list"}}}, c->harvested).error.empty());
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(store->RecordChecks(c.checks).Ok()) << c.address;
    }

    Pool::PruneReport report;
    ASSERT_TRUE(store->Prune(now, Pool::DefaultStaleAfter, 0, report).Ok());
    std::size_t removed = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(store->Contains(c.address), c.kept) << c.address;
        removed += c.kept ? 0 : 1;
    }
    EXPECT_EQ(report.proxies, removed);
    EXPECT_GT(report.checks, 0u);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM check_result WHERE proxy_id NOT IN (SELECT id FROM proxy)"), 0);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM proxy_source WHERE proxy_id NOT IN (SELECT id FROM proxy)"), 0);
    EXPECT_EQ(store->Db().QueryInt(
                  ("SELECT count(*) FROM check_result WHERE checked_at < " + std::to_string(now - 7 * Day)).c_str()),
              0);
    // The proxy that worked five days ago keeps its week of checks.
    EXPECT_EQ(Count(*store,
                    "SELECT count(*) FROM check_result c JOIN proxy p ON p.id = c.proxy_id "
                    "WHERE p.address = '10.0.0.4:80'"),
              3);

    Pool::PruneReport again;
    ASSERT_TRUE(store->Prune(now, Pool::DefaultStaleAfter, 0, again).Ok());
    EXPECT_EQ(again.proxies + again.checks, 0u);
}

// The prune after a harvest does bounded work: at most its limit, the rest left to the next.
TEST_F(PoolFolder, APruneStopsAtItsLimitAndAHarvestPrunesAfterIt) {
    auto store = OpenPool(File());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->RecordHarvest(Items(5, "old"), Day1).error.empty());
    const Pool::UnixTime later = Day1 + 31 * Day;
    Pool::PruneReport report;
    ASSERT_TRUE(store->Prune(later, Pool::DefaultStaleAfter, 2, report).Ok());
    EXPECT_EQ(report.proxies, 2u);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM proxy"), 3);

    const auto recorded = store->RecordHarvest(Items(2, "new", 100), later);
    ASSERT_TRUE(recorded.error.empty()) << recorded.error;
    EXPECT_EQ(recorded.pruneError, "");
    EXPECT_EQ(recorded.pruned.proxies, 3u);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM proxy"), 2);
}

TEST_F(PoolFolder, AProxysCheckHistoryKeepsAWeekAndAtMostItsCap) {
    auto store = OpenPool(File());
    ASSERT_TRUE(store);
    std::vector<Pool::CheckRecord> checks{Working("10.0.0.9:80", Day1, 50, Elite, "NL")};
    const std::int64_t extra = 5;
    for (std::int64_t i = 0; i < Pool::MaxChecksPerProxy + extra; ++i) {
        checks.push_back(Working("10.0.0.1:80", Day1 + i, 50, Elite, "NL"));
    }
    ASSERT_TRUE(store->RecordChecks(checks).Ok());
    const char* const history =
        "SELECT count(*) FROM check_result c JOIN proxy p ON p.id = c.proxy_id WHERE p.address = '10.0.0.1:80'";
    EXPECT_EQ(Count(*store, history), Pool::MaxChecksPerProxy);
    EXPECT_EQ(Count(*store, "SELECT min(checked_at) FROM check_result WHERE checked_at > 1800000000"), Day1 + extra);

    ASSERT_TRUE(store->RecordChecks({Failed("10.0.0.1:80", Day1 + 8 * Day)}).Ok());
    EXPECT_EQ(Count(*store, history), 1);
    // Another proxy's history is its own.
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM check_result WHERE checked_at = 1800000000"), 1);
}

TEST(PoolPath, FollowsTheXdgDataFolder) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string saved = data ? data : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(Pool::DefaultPoolPath(), "/srv/data/harvora/pool.sqlite");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(Pool::DefaultPoolPath(), "/home/u/.local/share/harvora/pool.sqlite");
    ::setenv("HOME", home.c_str(), 1);
    if (data) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
