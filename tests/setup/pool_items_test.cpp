// What a harvest hands to the pool: every item once (also one both accepted and held in reserve,
// or spaced by its page), with its source's protocol and name, the catalogue's as "catalogue".
#include "setup/pool_items.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/engine_state.h"
#include "engine/source_pages.h"

namespace {

TEST(PoolItems, EveryItemOnceWithItsSource) {
    Engine::EngineOptions options;
    options.sources = {{.name = "socks list", .url = "http://a.test/", .protocol = Sources::Protocol::Socks5}};
    auto state = std::make_shared<Engine::EngineState>(options);
    state->ResetItems();
    ASSERT_TRUE(state->AcceptNewFrom("9.9.9.9:1080", Engine::SourceTag(0)));
    ASSERT_TRUE(state->AcceptNew("1.1.1.1:80"));
    ASSERT_TRUE(state->AcceptNew("1.1.1.1 :80"));  // the same proxy as a page may space it
    ASSERT_TRUE(state->ReserveNew("5.5.5.5:3128"));
    ASSERT_TRUE(state->ReserveNew("5.5.5.5:3128"));  // a reserve list may repeat itself
    ASSERT_TRUE(state->ReserveNew("7.7.7.7:8080"));
    ASSERT_TRUE(state->AcceptNew("7.7.7.7:8080"));  // listed after it was reserved

    const std::vector<Pool::HarvestItem> items = Setup::HarvestItems(*state);
    ASSERT_EQ(items.size(), 4u);
    const struct {
        const char* address;
        const char* protocol;
        const char* source;
    } expected[] = {
        {"1.1.1.1:80", "http", "catalogue"},
        {"5.5.5.5:3128", "http", "catalogue"},
        {"7.7.7.7:8080", "http", "catalogue"},
        {"9.9.9.9:1080", "socks5", "socks list"},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].address, expected[i].address) << i;
        EXPECT_EQ(items[i].protocol, expected[i].protocol) << i;
        EXPECT_EQ(items[i].sources, std::vector<std::string>{expected[i].source}) << i;
    }
}

}  // namespace
