// The harvest's item lists: a batch of accepted items in one step, the new-item list holding
// views of the address tree's keys (also across Find's reset), and the harvested items read
// back from the tree and the reserve list.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/engine_state.h"
#include "engine/source_pages.h"
#include "parse/generic_recipes.h"
#include "parse/page.h"

namespace {

std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

class ItemLists : public testing::Test {
protected:
    void SetUp() override {
        Engine::EngineOptions options;
        options.sources = {{.name = "list a", .url = "http://a.test/list", .protocol = Sources::Protocol::Socks5}};
        state = std::make_shared<Engine::EngineState>(options);
        state->ResetItems();
    }

    // AcceptNewBatch over texts; taken as 0/1 per offered item.
    std::pair<std::size_t, std::vector<int>> Batch(const std::vector<std::string>& items, std::size_t maxTaken,
                                                   std::uint16_t tag = 0) {
        std::vector<const std::string*> pointers;
        for (const std::string& item : items) {
            pointers.push_back(&item);
        }
        std::vector<std::uint8_t> taken(items.size(), 2);
        const std::size_t offered = state->AcceptNewBatchFrom(pointers, taken, maxTaken, tag);
        return {offered, std::vector<int>(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(offered))};
    }

    std::shared_ptr<Engine::EngineState> state;
};

TEST_F(ItemLists, ABatchTakesNewItemsInOrderUpToItsLimit) {
    const struct {
        const char* name;
        std::vector<std::string> items;
        std::size_t maxTaken;
        std::size_t offered;
        std::vector<int> taken;
    } cases[] = {
        {"new, seed, repeat within the batch",
         {"1.1.1.1:80", "0.0.0.0:80", "1.1.1.1:80", "2.2.2.2:80"},
         10,
         4,
         {1, 0, 0, 1}},
        {"stops right after the limit's item",
         {"3.3.3.3:80", "1.1.1.1:80", "4.4.4.4:80", "5.5.5.5:80"},
         2,
         3,
         {1, 0, 1}},
        {"no room", {"6.6.6.6:80"}, 0, 0, {}},
        {"empty batch", {}, 5, 0, {}},
    };
    std::vector<std::string> listed;
    for (const auto& c : cases) {
        const auto [offered, taken] = Batch(c.items, c.maxTaken);
        EXPECT_EQ(offered, c.offered) << c.name;
        EXPECT_EQ(taken, c.taken) << c.name;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (taken[i] == 1) {
                listed.push_back(c.items[i]);
            }
        }
    }
    EXPECT_EQ(Strings(state->TakeNewItems()), listed);
}

TEST_F(ItemLists, ASourcesBatchTagsItsItems) {
    (void)Batch({"7.7.7.7:1080"}, 1, Engine::SourceTag(0));
    (void)Batch({"8.8.8.8:80"}, 1);
    EXPECT_EQ(state->SourceOf("7.7.7.7:1080"), std::optional<std::size_t>(0));
    EXPECT_EQ(state->ProtocolOf("7.7.7.7:1080"), Sources::Protocol::Socks5);
    EXPECT_EQ(state->SourceOf("8.8.8.8:80"), std::nullopt);
    EXPECT_EQ(state->ProtocolOf("8.8.8.8:80"), Sources::Protocol::Http);
}

// A harvest ended by the stall timer leaves items on the new-item list; the next Find resets the
// tree, and those items must still read back intact (run under the address sanitizer, a view of
// a freed tree fails here).
TEST_F(ItemLists, ItemsLeftForTheNextFindSurviveItsReset) {
    std::vector<std::string> left;
    for (int i = 0; i < 300; ++i) {
        left.push_back("9.9." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ":3128");
        ASSERT_TRUE(state->AcceptNew(left.back()));
    }
    state->ResetItems();
    EXPECT_TRUE(state->AcceptNew(left.front())) << "the new harvest has not seen it";
    state->ResetItems();  // a second Find before any refresh
    ASSERT_TRUE(state->AcceptNew("1.2.3.4:80"));
    left.push_back(left.front());
    left.push_back("1.2.3.4:80");
    EXPECT_EQ(Strings(state->TakeNewItems()), left);

    state->ResetItems();  // nothing is left: the old trees go
    EXPECT_TRUE(state->TakeNewItems().empty());
    EXPECT_TRUE(state->AcceptNew("1.2.3.4:80"));
}

TEST_F(ItemLists, HarvestedItemsAreAcceptedAndReservedOnesWithTheirSourcesWithoutSeeds) {
    ASSERT_TRUE(state->AcceptNew("5.5.5.5:80"));
    ASSERT_TRUE(state->AcceptNewFrom("1.1.1.1:80", Engine::SourceTag(0)));
    ASSERT_TRUE(state->ReserveNew("3.3.3.3:80"));
    ASSERT_TRUE(state->ReserveNew("4.4.4.4:80"));
    ASSERT_FALSE(state->ReserveNew("5.5.5.5:80"));
    ASSERT_FALSE(state->ReserveNew("0.0.0.0:80"));
    std::string taken;
    ASSERT_EQ(state->TakeReserveItem(taken), Engine::ReserveTake::Taken);  // the finish step takes 3.3.3.3
    using Item = std::tuple<std::string, std::optional<std::size_t>, bool>;
    const auto harvested = [&] {
        std::vector<Item> items;
        state->VisitHarvested([&](const Engine::HarvestedItem& item) {
            items.emplace_back(std::string(item.text), item.source, item.reserved);
        });
        return items;
    };
    EXPECT_EQ(harvested(), (std::vector<Item>{{"1.1.1.1:80", 0, false},
                                              {"3.3.3.3:80", std::nullopt, false},
                                              {"5.5.5.5:80", std::nullopt, false},
                                              {"4.4.4.4:80", std::nullopt, true}}));
    EXPECT_EQ(harvested().size(), 4u) << "reading them takes nothing away";
}

// Two sources' pages parsed at once, listing the same addresses in batches: each address is
// listed once, by one of them, and their counts add up (run under the thread sanitizer too).
TEST_F(ItemLists, TwoSourcesBatchingTheSameListAtOnceListEachItemOnce) {
    constexpr int Items = 5000;
    std::string list;
    for (int i = 0; i < Items; ++i) {
        list += "44." + std::to_string(i / 250) + ".1." + std::to_string(i % 250) + ":8080\n";
    }
    std::latch start(2);
    std::vector<std::unique_ptr<Engine::SourceSink>> sinks;
    std::vector<std::unique_ptr<Parse::Page>> pages;
    for (int source = 0; source < 2; ++source) {
        sinks.push_back(std::make_unique<Engine::SourceSink>(*state, Engine::SourceTag(0)));
        pages.push_back(std::make_unique<Parse::Page>(Parse::PageText(list), *sinks.back(), state->Exclusions()));
        pages.back()->itemCap = Items;
    }
    std::vector<std::thread> threads;
    for (const auto& page : pages) {
        threads.emplace_back([&page, &start] {
            start.arrive_and_wait();
            (void)Parse::ScanLines(*page);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> listed = Strings(state->TakeNewItems());
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(Items));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
    EXPECT_EQ(pages[0]->PageCount + pages[1]->PageCount, Items);
    EXPECT_EQ(pages[0]->ValidCount, Items);
    EXPECT_EQ(pages[1]->ValidCount, Items);
}

}  // namespace
