// What a hostile page or server can and cannot make the harvester do: follow-up links that try
// to leave their site, temporary files during a list download, page text that looks like shell
// commands, format strings or paths, and where the saved list goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "cli/run_process.h"
#include "fault_harvest.h"

namespace {

using namespace std::chrono_literals;

const std::string Gbk23 = "\xCF\xEA\xCF\xB8\xC4\xDA\xC8\xDD";

// One page whose follow-up link the worker builds from the page text.
struct FollowUpSite {
    int site;
    std::string target;  // the first page on the site's host
    // The first page around a link; the worker takes the link out of it.
    std::string (*page)(const std::string& link);
};

const FollowUpSite FollowUpSites[] = {
    // The site-5 pager's link to the first list page.
    {5, "/mfzy/daili/", [](const std::string& link) { return "<a href='/mfzy/daili/n/" + link + "'>list</a>"; }},
    {11, "/proxy-list.php", [](const std::string& link) { return "IP:PORT <a href=\"" + link + "\">full</a>"; }},
    {23, "/index.php", [](const std::string& link) { return "<a href=\"" + link + "\"><b>" + Gbk23 + "</b></a>"; }},
    {34, "/viewforum.php?id=21",
     [](const std::string& link) { return "<a href=\"viewtopic.php?" + link + "\">topic</a>"; }},
    {41, "/", [](const std::string& link) { return "<a href='" + link + "'>full proxy list</a>"; }},
    {44, "/v4/index.php?haxt=proxy",
     [](const std::string& link) { return "<a href=\"http://site44.harvora.test/v4/proxy/" + link + "\">list</a>"; }},
};

// Links that try to send the follow-up elsewhere or to smuggle headers into it.
const char* const HostileLinks[] = {
    "//evil.test/list.html",
    "@evil.test/list.html",
    ":80@evil.test/list.html",
    "http://evil.test/list.html",
    " http://evil.test/list.html",
    "\\\\evil.test\\list.html",
    "../../../../evil.test/list.html",
    "?@evil.test/",
    "#@evil.test/",
    "list.html\r\nHost: evil.test\r\nX-Injected: 1",
    "list.html\nX-Injected: 1",
    "list.html%0d%0aHost:%20evil.test%0d%0aX-Injected:%201",
    "list.html\t@evil.test",
    "list.html evil.test",
};

class FollowUpLinks : public ::testing::TestWithParam<FollowUpSite> {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.Running()) << web.Error();
        options.fetch.proxy = web.ProxyUrl();
        options.retryPause = 1ms;
        options.longRetryPause = 1ms;
        web.AddRoute("*", "*", {.body = "<html>nothing here</html>"});
    }

    // Runs one worker on the page at host + target and returns the hosts it asked for.
    std::vector<TestWeb::Request> Follow(const std::string& host, const std::string& target, const std::string& body) {
        web.ClearRequests();
        web.AddRoute(host, target, {.body = body});
        auto state = std::make_shared<Engine::EngineState>(options);
        state->PageQueue.push_back("1##http://" + host + target);
        state->ProgressMax = 2;
        Engine::HarvestWorker(state, std::make_shared<Engine::Event>());
        return web.Requests();
    }

    void ExpectOnlyHost(const std::vector<TestWeb::Request>& requests, const std::string& host,
                        const std::string& link) {
        EXPECT_FALSE(requests.empty());
        for (const TestWeb::Request& request : requests) {
            EXPECT_EQ(request.host, host) << "link " << link << " sent: " << request.requestLine;
            EXPECT_EQ(request.requestLine.rfind("GET http://" + host + "/", 0), 0u) << request.requestLine;
            for (const auto& [name, value] : request.headers) {
                EXPECT_NE(name, "X-Injected") << "link " << link;
                if (name == "Host") {
                    EXPECT_EQ(value, host) << "link " << link;
                }
            }
        }
    }

    FaultTest::PrivateTemp temp;
    TestWeb::Server web;
    Engine::EngineOptions options;
};

TEST_P(FollowUpLinks, StayOnTheSiteWhateverTheLinkSays) {
    const FollowUpSite& site = GetParam();
    const std::string host = options.sites.hosts[site.site];
    for (const char* link : HostileLinks)
        ExpectOnlyHost(Follow(host, site.target, site.page(link)), host, link);
}

// Site 44's link is taken as the page writes it when it starts with the configured address of the
// site's pages. An address configured without a path must not let the rest of the link name
// another host.
TEST_F(FollowUpLinks, Site44LinkCannotExtendAnAddressWithoutPath) {
    const std::string host = options.sites.hosts[44];
    options.sites.site44PagesAddress = "http://" + host;
    for (const std::string tail : {"@evil.test/list.html", ".evil.test/list.html", ":8080@evil.test/list.html",
                                   "\\@evil.test/list.html", "%2f@evil.test/list.html"}) {
        const std::string body = "<a href=\"http://" + host + tail + "\">list</a>";
        ExpectOnlyHost(Follow(host, "/v4/index.php?haxt=proxy", body), host, tail);
    }
    // A link that stays on the site is still followed.
    const auto requests = Follow(host, "/v4/index.php?haxt=proxy", "<a href=\"http://" + host + "/v4/proxy/a.html\">");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/v4/proxy/a.html");
}

INSTANTIATE_TEST_SUITE_P(Sites, FollowUpLinks, ::testing::ValuesIn(FollowUpSites),
                         [](const auto& info) { return "Site" + std::to_string(info.param.site); });

}  // namespace
