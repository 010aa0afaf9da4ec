// What a harvest hands to the pool: every item once by its pool address (also one both accepted
// and held in reserve, or written two ways), with the protocol and name of the source that listed
// it first; and what the pool makes of it across harvests.
#include "setup/pool_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../pool/pool_fixture.h"
#include "engine/engine_state.h"
#include "engine/source_pages.h"

namespace {

// One step a harvest takes with an item: accepted from the catalogue (source -1) or a source,
// held in reserve, or the reserve's head taken by the finish step.
struct Step {
    enum Kind { Accept, Reserve, TakeReserve } kind;
    const char* text = "";
    int source = -1;
};

struct Entry {
    std::string address, protocol, source;
    friend bool operator==(const Entry&, const Entry&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Entry& entry) {
        return out << entry.address << ' ' << entry.protocol << ' ' << entry.source;
    }
};

struct ListCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Entry> expected;
};

Engine::EngineOptions TwoSources() {
    Engine::EngineOptions options;
    options.sources = {{.name = "socks list", .url = "http://a.test/", .protocol = Sources::Protocol::Socks5},
                       {.name = "plain list", .url = "http://b.test/", .protocol = Sources::Protocol::Http}};
    return options;
}

std::shared_ptr<Engine::EngineState> Harvested(const std::vector<Step>& steps) {
    auto state = std::make_shared<Engine::EngineState>(TwoSources());
    state->ResetItems();
    for (const Step& step : steps) {
        std::string taken;
        switch (step.kind) {
            case Step::Accept:
                EXPECT_TRUE(step.source < 0 ? state->AcceptNew(step.text)
                                            : state->AcceptNewFrom(step.text, Engine::SourceTag(step.source)))
                    << step.text;
                break;
            case Step::Reserve:
                EXPECT_TRUE(state->ReserveNew(step.text)) << step.text;
                break;
            case Step::TakeReserve:
                EXPECT_EQ(state->TakeReserveItem(taken), Engine::ReserveTake::Taken);
                break;
        }
    }
    return state;
}

std::vector<Entry> Entries(const Pool::HarvestFeed& list) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        const Pool::HarvestEntry entry = list.Entry(i);
        EXPECT_EQ(entry.sources.size(), 1u);
        entries.push_back({std::string(entry.address), std::string(entry.protocol),
                           entry.sources.empty() ? "" : entry.sources.front()});
    }
    return entries;
}

class HarvestListCases : public testing::TestWithParam<ListCase> {};

TEST_P(HarvestListCases, EachProxyOnceWithItsFirstSource) {
    EXPECT_EQ(Entries(Setup::HarvestList::Of(*Harvested(GetParam().steps))), GetParam().expected);
}

const std::string LongAddress = std::string(300, '1') + ".1.1.1:80";

INSTANTIATE_TEST_SUITE_P(
    PoolItems, HarvestListCases,
    testing::Values(
        ListCase{"SourcesAndTheCatalogue",
                 {{Step::Accept, "9.9.9.9:1080", 0}, {Step::Accept, "1.1.1.1:80"}, {Step::Accept, "2.2.2.2:80", 1}},
                 {{"1.1.1.1:80", "http", "catalogue"},
                  {"2.2.2.2:80", "http", "plain list"},
                  {"9.9.9.9:1080", "socks5", "socks list"}}},
        // The tree orders " : " before ":", and "1.1.1.1:080" before "1.1.1.1:80".
        ListCase{"TwoSpellingsOfOneProxyTheFirstListedWins",
                 {{Step::Accept, "1.1.1.1:80", 1},
                  {Step::Accept, "1.1.1.1:3128", 1},
                  {Step::Accept, "1.1.1.1:080", 0},
                  {Step::Accept, "1.1.1.1 : 3128"}},
                 {{"1.1.1.1:3128", "http", "catalogue"}, {"1.1.1.1:80", "socks5", "socks list"}}},
        ListCase{"AcceptedAndInReserve",
                 {{Step::Reserve, "4.4.4.4:80"},
                  {Step::Reserve, "7.7.7.7:8080"},
                  {Step::Accept, "7.7.7.7:8080", 1},  // listed after it was reserved
                  {Step::Reserve, "5.5.5.5:3128"},
                  {Step::Reserve, "5.5.5.5:3128"},  // a reserve list may repeat itself
                  {Step::Reserve, "7.7.7.7:08080"},
                  {Step::Reserve, "6.6.6.6:80"},
                  {Step::TakeReserve}},  // the finish step takes 4.4.4.4:80 into the tree
                 {{"4.4.4.4:80", "http", "catalogue"},
                  {"7.7.7.7:8080", "http", "plain list"},
                  {"5.5.5.5:3128", "http", "catalogue"},
                  {"6.6.6.6:80", "http", "catalogue"}}},
        ListCase{"TextsThatAreNoProxyAreLeftOut",
                 {{Step::Accept, "1.2.3.4:0"},
                  {Step::Accept, "1.2.3.4:65536"},
                  {Step::Accept, "1.2.3.4"},
                  {Step::Accept, LongAddress.c_str()},
                  {Step::Accept, "1.2.3.4:65535"}},
                 {{"1.2.3.4:65535", "http", "catalogue"}}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// Addresses of several lengths, more than one block of the list's text holds (1 MiB): each one
// comes back whole, in the tree's order.
TEST(PoolItems, AListLongerThanATextBlockKeepsEveryAddress) {
    auto state = std::make_shared<Engine::EngineState>(TwoSources());
    state->ResetItems();
    std::vector<std::string> texts;
    for (int i = 0; i < 120'000; ++i) {
        texts.push_back(std::to_string(1 + i % 223) + "." + std::to_string(i / 223 % 256) + ".0." +
                        std::to_string(i / 57'088) + ":" + std::to_string(1 + i % 65'535));
        ASSERT_TRUE(state->AcceptNew(texts.back()));
    }
    std::sort(texts.begin(), texts.end());
    const Setup::HarvestList list = Setup::HarvestList::Of(*state);
    ASSERT_EQ(list.Size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(list.Entry(i).address, texts[i]) << i;
    }
}

// The list as the pool records it, harvest after harvest.
class PoolItemsInThePool : public PoolTest::PoolFolder {
protected:
    static constexpr Pool::UnixTime Day1 = 1'800'000'000, Day2 = Day1 + 86'400;

    static Pool::ProxyRow RowOf(Pool::PoolStore& store, std::string_view address) {
        return PoolTest::RowOf(store, address, Day2);
    }
};

// More items than one write batch holds, so that the reserved spelling of the first proxy comes
// in a later batch than the accepted one.
TEST_F(PoolItemsInThePool, EachProxyCountsOncePerHarvestAcrossBatches) {
    constexpr int Spread = 10'500;
    std::vector<std::string> texts;
    std::vector<Step> steps = {{Step::Accept, "1.0.0.1:80", 1}, {Step::Accept, "1.0.0.1:0080", 0}};
    for (int i = 0; i < Spread; ++i) {
        texts.push_back("2.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":8080");
    }
    for (const std::string& text : texts) {
        steps.push_back({Step::Accept, text.c_str()});
    }
    steps.push_back({Step::Reserve, "1.0.0.1:00080"});
    const Setup::HarvestList list = Setup::HarvestList::Of(*Harvested(steps));
    ASSERT_EQ(list.Size(), Spread + 1u);

    auto store = OpenPool(File());
    ASSERT_TRUE(store);
    const Pool::RecordReport first = store->RecordHarvest(list, Day1);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.recorded, Spread + 1u);
    EXPECT_EQ(first.newItems, Spread + 1u);
    EXPECT_EQ(first.notRecorded, 0u);
    Pool::ProxyRow twice = RowOf(*store, "1.0.0.1:80");
    EXPECT_EQ(twice.timesSeen, 1);
    EXPECT_EQ(twice.sources, "socks list") << "the first listing's source only";
    EXPECT_EQ(twice.protocol, "socks5");

    const Pool::RecordReport second = store->RecordHarvest(list, Day2);
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(second.recorded, Spread + 1u);
    EXPECT_EQ(second.newItems, 0u) << "a second harvest of the same proxies brings nothing new";
    twice = RowOf(*store, "1.0.0.1:80");
    EXPECT_EQ(twice.timesSeen, 2);
    EXPECT_EQ(twice.lastSeen, Day2);
    EXPECT_EQ(RowOf(*store, texts.back()).timesSeen, 2);
}

}  // namespace
