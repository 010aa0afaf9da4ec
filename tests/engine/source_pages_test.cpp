// The user's sources as pages of a harvest: queued after the catalogue, each outcome recorded
// (ok, failed fetch, https verification, not JSON, nothing found, capped), items tagged with their
// source's protocol, duplicates counted across sources and the catalogue, and the records of
// catalogue pages and follow-ups beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/catalogue.h"
#include "engine/engine.h"
#include "engine/source_pages.h"
#include "recording_window.h"
#include "testweb/server.h"
#include "testweb/test_authority.h"
#include "testweb/tls_server.h"

namespace {

using namespace std::chrono_literals;

Sources::Source MakeSource(std::string url, Parse::ListFormat format,
                           Sources::Protocol protocol = Sources::Protocol::Http,
                           int maxItems = Parse::DefaultListItemCap) {
    Sources::Source source;
    source.name = url.substr(url.rfind('/') + 1);
    source.url = std::move(url);
    source.format = format;
    source.protocol = protocol;
    source.maxItems = maxItems;
    return source;
}

std::string Lines(int count, int first = 1) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1:8080\n";
    }
    return text;
}

class SourcePages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(authority.Ok()) << authority.Error();
        ASSERT_TRUE(web.Running()) << web.Error();
        ASSERT_TRUE(secure.Running());
        web.AddTunnel("secure.harvora.test:443", "127.0.0.1", secure.Port());
        web.AddTunnel("wrong.harvora.test:443", "127.0.0.1", secure.Port());
        web.AddRoute("lists.harvora.test", "/socks5.txt", {.body = "socks5://1.1.1.1:1080\n2.2.2.2:1081\n"});
        web.AddRoute("lists.harvora.test", "/page.json", {.body = "<html><body>moved</body></html>"});
        web.AddRoute("lists.harvora.test", "/changed.html", {.body = "<html><p>no list today</p></html>"});
        web.AddRoute("lists.harvora.test", "/long.txt", {.body = Lines(500)});
        web.AddRoute("lists.harvora.test", "/huge.txt", {.body = Lines(20000, 1000)});
        web.AddRoute("lists.harvora.test", "/again.txt", {.body = "2.2.2.2:1081\n3.3.3.3:3128\n"});
        web.AddRoute("lists.harvora.test", "/gone.txt", {.status = 404});
        secure.AddRoute("/https.txt", {.body = "4.4.4.4:443\n"});

        options.fetch.proxy = web.ProxyUrl();
        options.fetch.caFile = authority.CaFile().string();
        options.fetch.maxBodyBytes = 64 * 1024;  // /huge.txt is over it, the rest under
        options.retryPause = 10ms;
        options.sources = {
            MakeSource("http://lists.harvora.test/socks5.txt", Parse::ListFormat::Lines, Sources::Protocol::Socks5),
            MakeSource("http://lists.harvora.test/page.json", Parse::ListFormat::Json),
            MakeSource("https://secure.harvora.test/https.txt", Parse::ListFormat::Lines, Sources::Protocol::Https),
            MakeSource("https://wrong.harvora.test/https.txt", Parse::ListFormat::Lines),
            MakeSource("http://lists.harvora.test/changed.html", Parse::ListFormat::Auto),
            MakeSource("http://lists.harvora.test/long.txt", Parse::ListFormat::Lines, Sources::Protocol::Http, 50),
            MakeSource("http://lists.harvora.test/huge.txt", Parse::ListFormat::Lines),
            MakeSource("http://lists.harvora.test/again.txt", Parse::ListFormat::Auto, Sources::Protocol::Socks4),
            MakeSource("http://lists.harvora.test/gone.txt", Parse::ListFormat::Lines),
        };
        state = std::make_shared<Engine::EngineState>(options);
        state->AttachWindow(&window);
    }

    // Every source page, one worker each, in order.
    void RunAllSources() {
        for (std::size_t index = 0; index < options.sources.size(); ++index) {
            state->QueuePages({Engine::SourceEntry(index, options.sources[index].url)});
            auto started = std::make_shared<Engine::Event>();
            std::thread(Engine::HarvestWorker, state, started).join();
        }
    }

    TestWeb::TestAuthority authority{{"secure.harvora.test"}};
    TestWeb::Server web;
    TestWeb::TlsServer secure{authority};
    Engine::EngineOptions options;
    std::shared_ptr<Engine::EngineState> state;
    EngineTest::RecordingWindow window;
};

TEST_F(SourcePages, EachOutcomeIsRecorded) {
    RunAllSources();
    const std::vector<Report::PageRecord> records = state->Pages().Snapshot();
    ASSERT_EQ(records.size(), options.sources.size());

    struct Expected {
        Report::Outcome outcome;
        int accepted;
        int duplicates;
        bool nothingFound;
        bool capped;
        std::string reason;  // part of it
    };
    const std::vector<Expected> expected = {
        {Report::Outcome::Ok, 2, 0, false, false, ""},
        {Report::Outcome::ParseFailed, 0, 0, false, false, "parse error"},
        {Report::Outcome::Ok, 1, 0, false, false, ""},
        {Report::Outcome::TlsFailed, 0, 0, false, false, "wrong.harvora.test"},
        {Report::Outcome::Ok, 0, 0, true, false, ""},
        {Report::Outcome::Ok, 50, 0, false, true, ""},
        {Report::Outcome::Ok, 0, 0, false, true, "the body is larger than 65536 bytes"},
        {Report::Outcome::Ok, 1, 1, false, false, ""},
        {Report::Outcome::FetchFailed, 0, 0, false, false, "HTTP 404"},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Report::PageRecord& record = records[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(record.url);
        EXPECT_EQ(record.kind, Report::PageKind::Source);
        EXPECT_EQ(record.source, options.sources[i].name);
        EXPECT_EQ(record.protocol, Sources::ProtocolName(options.sources[i].protocol));
        EXPECT_EQ(record.outcome, want.outcome) << record.reason;
        EXPECT_EQ(record.NothingFound(), want.nothingFound);
        EXPECT_EQ(record.capped, want.capped);
        EXPECT_NE(record.reason.find(want.reason), std::string::npos) << record.reason;
        if (i != 6) {
            EXPECT_EQ(record.accepted, want.accepted);
        }
        EXPECT_EQ(record.duplicates, want.duplicates);
    }
    // The list over the body limit gave the lines before the limit, not one more.
    EXPECT_GT(records[6].accepted, 2000);
    EXPECT_LT(records[6].accepted, 65536 / 14);
    EXPECT_EQ(records[0].httpStatus, 200);
    EXPECT_EQ(records[0].bytes, 35u);

    // The counters balance: every page ended, and what was found is what the records counted.
    const Engine::HarvestCounters counters = state->Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    int found = 0;
    for (const Report::PageRecord& record : records) {
        found += record.accepted + record.duplicates + record.excluded;
    }
    EXPECT_EQ(counters.AllFoundCount, found);
}

TEST_F(SourcePages, ItemsCarryTheirSourcesProtocol) {
    // An item of the catalogue before the sources: a source that lists it again gets a
    // duplicate, and the item stays the catalogue's.
    ASSERT_TRUE(state->AcceptNew("3.3.3.3:3128"));
    RunAllSources();
    EXPECT_EQ(state->ProtocolOf("1.1.1.1:1080"), Sources::Protocol::Socks5);
    EXPECT_EQ(state->ProtocolOf("2.2.2.2:1081"), Sources::Protocol::Socks5) << "the first source to list it";
    EXPECT_EQ(state->ProtocolOf("4.4.4.4:443"), Sources::Protocol::Https);
    EXPECT_EQ(state->SourceOf("4.4.4.4:443"), 2u);
    EXPECT_EQ(state->ProtocolOf("3.3.3.3:3128"), Sources::Protocol::Http);
    EXPECT_EQ(state->SourceOf("3.3.3.3:3128"), std::nullopt);
    EXPECT_EQ(state->ProtocolOf("9.9.9.9:99"), std::nullopt);
}

TEST(SourceEntries, RoundTripAndCatalogueEntriesAreNotSources) {
    EXPECT_EQ(Engine::SourceIndexOf(Engine::SourceEntry(12, "https://x/y##z")), 12u);
    EXPECT_EQ(Engine::SourceIndexOf(Engine::EntryAddress(Engine::SourceEntry(1, "u"))), std::nullopt);
    EXPECT_EQ(Engine::EntryAddress(Engine::SourceEntry(3, "https://x/list.txt")), "https://x/list.txt");
    for (const std::string entry : {"2##http://site05.harvora.test/", "source:##x", "source:12x##y", "http://a/"}) {
        EXPECT_EQ(Engine::SourceIndexOf(entry), std::nullopt) << entry;
    }
}

// Find queues the sources after the whole catalogue, in their file's order, and counts them in
// the progress bar; a stalled harvest's leftover sources are not queued twice.
TEST(SourceQueue, SourcesFollowTheCatalogue) {
    EngineTest::RecordingWindow window;
    Engine::EngineOptions options;
    options.sources = {MakeSource("http://a.example/1.txt", Parse::ListFormat::Lines),
                       MakeSource("https://b.example/2.json", Parse::ListFormat::Json)};
    Engine::HarvestEngine engine(window, options);
    for (const std::size_t leftovers : {0u, 1u}) {
        engine.OnFind();
        const std::vector<std::string> queue = engine.State().QueuedPages();
        ASSERT_EQ(queue.size(), 147u + leftovers);
        EXPECT_EQ(queue[145 + leftovers], Engine::SourceEntry(0, "http://a.example/1.txt"));
        EXPECT_EQ(queue[146 + leftovers], Engine::SourceEntry(1, "https://b.example/2.json"));
        EXPECT_EQ(std::count_if(queue.begin(), queue.end(),
                                [](const std::string& entry) { return Engine::SourceIndexOf(entry).has_value(); }),
                  2);
        EXPECT_EQ(window.rangeUpper, static_cast<int>(queue.size()));
        // What a stall leaves: one catalogue page and one source not yet downloaded.
        while (engine.State().TakePage()) {
            engine.State().EndPage(0);
        }
        engine.State().QueuePages({queue.front(), queue.back()});
    }
}

}  // namespace

namespace {

// The catalogue's pages are recorded too: a page and its follow-up each with their own record,
// a failed page at a placeholder host flagged as not configured, a failed page elsewhere not.
TEST_F(SourcePages, CataloguePagesAndFollowUpsAreRecorded) {
    web.AddRoute("site11.harvora.test", "/proxy-list.php",
                 {.body = "<p>IP:PORT</p><a href=\"proxy-list-2.php\">next</a>"});
    web.AddRoute("site11.harvora.test", "/proxy-list-2.php", {.body = "<td>5.5.5.5:8080</td>"});
    web.AddRoute("site28.harvora.test", "/http.txt", {.status = 503});
    Engine::EngineOptions direct = options;
    direct.fetch.proxy = "http://127.0.0.1:1";  // nothing listens: every page fails to connect
    direct.fetch.connectRetryPauseMs = 10;
    for (const auto& [entry, opts] : {std::pair{std::string("2##http://site11.harvora.test/proxy-list.php"), options},
                                      std::pair{std::string("3##http://site28.harvora.test/http.txt"), options},
                                      std::pair{std::string("3##http://site07.harvora.test/"), direct}}) {
        state = std::make_shared<Engine::EngineState>(opts);
        state->QueuePages({entry});
        auto started = std::make_shared<Engine::Event>();
        std::thread(Engine::HarvestWorker, state, started).join();
        const std::vector<Report::PageRecord> records = state->Pages().Snapshot();
        SCOPED_TRACE(entry);
        if (entry.find("site11") != std::string::npos) {
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].kind, Report::PageKind::Catalogue);
            EXPECT_EQ(records[0].url, "http://site11.harvora.test/proxy-list.php");
            EXPECT_EQ(records[1].kind, Report::PageKind::FollowUp);
            EXPECT_EQ(records[1].url, "http://site11.harvora.test/proxy-list-2.php");
            EXPECT_EQ(records[1].site, 11);
            EXPECT_EQ(records[1].outcome, Report::Outcome::Ok);
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].outcome, Report::Outcome::FetchFailed);
            EXPECT_EQ(records[0].statusText, "Connection failed");
            EXPECT_EQ(records[0].protocol, "http");
        }
        if (entry.find("site28") != std::string::npos) {
            EXPECT_EQ(records[0].httpStatus, 503);
            EXPECT_EQ(records[0].site, 28);
            EXPECT_FALSE(records[0].notConfigured) << "an answer came: someone serves the host";
        }
        if (entry.find("site07") != std::string::npos) {
            EXPECT_EQ(records[0].httpStatus, 0);
            EXPECT_TRUE(records[0].notConfigured);
        }
    }
}

}  // namespace

namespace {

// A catalogue page at a .test host can only fail without a proxy (the domain never resolves): it
// fails at once, without a request, whatever the case of its letters; a proxy may serve such
// hosts (the demo web does), so with one the page is asked for as before.
TEST_F(SourcePages, TestHostsWithoutAProxyAreNotRequested) {
    web.AddRoute("site07.harvora.test", "/", {.body = "<td>5.5.5.5:8080</td>"});
    struct Case {
        const char* entry;
        bool proxied;
    };
    for (const Case& each :
         {Case{"3##http://site07.harvora.test/", false}, Case{"3##http://SITE07.Harvora.TEST./", false},
          Case{"3##http://site07.harvora.test/", true}}) {
        SCOPED_TRACE(std::string(each.entry) + (each.proxied ? " through the test web" : " without a proxy"));
        Engine::EngineOptions opts = options;
        if (!each.proxied) {
            opts.fetch.proxy.clear();
        }
        state = std::make_shared<Engine::EngineState>(opts);
        state->QueuePages({each.entry});
        std::thread(Engine::HarvestWorker, state, std::make_shared<Engine::Event>()).join();
        const std::vector<Report::PageRecord> records = state->Pages().Snapshot();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].notRequested, !each.proxied);
        if (each.proxied) {
            EXPECT_EQ(records[0].outcome, Report::Outcome::Ok);
            continue;
        }
        EXPECT_EQ(records[0].outcome, Report::Outcome::FetchFailed);
        EXPECT_TRUE(records[0].notConfigured);
        EXPECT_EQ(records[0].httpStatus, 0);
        EXPECT_NE(records[0].reason.find("not requested"), std::string::npos) << records[0].reason;
    }
}

}  // namespace
