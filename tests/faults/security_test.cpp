// What a hostile page or server can and cannot make the harvester do: follow-up links that try
// to leave their site, temporary files during a list download, page text that looks like shell
// commands, format strings or paths, and where the saved list goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "cli/run_process.h"
#include "fault_harvest.h"
#include "net/gz_file.h"
#include "net/robot_internet.h"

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
        options = FaultTest::FastRetryOptions(web.ProxyUrl());
        web.AddRoute("*", "*", {.body = "<html>nothing here</html>"});
    }

    // Runs one worker on the page at host + target and returns the hosts it asked for.
    std::vector<TestWeb::Request> Follow(const std::string& host, const std::string& target, const std::string& body) {
        web.ClearRequests();
        web.AddRoute(host, target, {.body = body});
        auto state = std::make_shared<Engine::EngineState>(options);
        state->QueuePages({"1##http://" + host + target});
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
    for (const char* link : HostileLinks) {
        ExpectOnlyHost(Follow(host, site.target, site.page(link)), host, link);
    }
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

// A list's temporary file is written and read only as the file the harvester created: a link
// put in its place (to the user's own files, say) is neither written through nor read.
TEST(TemporaryListFile, LinkInItsPlaceIsNeitherWrittenNorRead) {
    FaultTest::PrivateTemp temp;
    const std::filesystem::path target = temp.Path() / "precious.txt";
    std::ofstream(target) << "1.2.3.4:8080\n";
    const std::filesystem::path link = temp.Path() / "tmpp_link";
    std::filesystem::create_symlink(target, link);

    TestWeb::Server web;
    ASSERT_TRUE(web.Running()) << web.Error();
    web.AddRoute("*", "*", {.body = FaultTest::Gzip("5.6.7.8:3128\n")});
    Net::FetchSettings settings;
    settings.proxy = web.ProxyUrl();
    Net::CRobotInternet fetcher(settings);
    int status = 0;
    std::string statusText;
    EXPECT_FALSE(fetcher.httpGetFile("http://site56.harvora.test/proxylists/all.gz", link, status, statusText));
    EXPECT_EQ(CliTest::Slurp(target), "1.2.3.4:8080\n");

    Net::CGzFile list;
    EXPECT_FALSE(list.Open(link.string(), 2));
    EXPECT_TRUE(list.Open(target.string(), 2)) << "the file itself opens";
}

// Every page of the web says the same: a few good addresses and candidates dressed as shell
// commands, format strings and paths. Only checked addresses reach the saved file; nothing runs,
// nothing is written but the file the user named (itself a name with format characters).
TEST(PageText, ReachesNoShellFormatOrPath) {
    FaultTest::PrivateTemp temp;
    const std::filesystem::path folder = temp.Path().parent_path() / ("harvora-out-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::filesystem::path mark = folder / "MARK";
    const std::filesystem::path output = folder / "list %n%s%x.txt";

    const std::vector<std::string> good = {"45.33.12.7:8080", "45.33.12.8:3128", "98.76.54.32:80"};
    std::string body;
    for (const std::string& item : good) {
        body += item + "\r\n";
    }
    const std::string touch = "touch " + mark.string();
    for (const std::string& evil :
         std::vector<std::string>{"45.33.12.9:8080$(" + touch + ")", "45.33.12.10:80;" + touch, "`" + touch + "`:80",
                                  "45.33.12.11:%n%n%n%s%s%s", "%s%s%s%n:8080", "../../../" + mark.string() + ":80",
                                  "45.33.12.12:80\" > " + mark.string(), "45.33.12.13:80|" + touch}) {
        body += evil + "\r\n";
    }
    TestWeb::Server web;
    ASSERT_TRUE(web.Running()) << web.Error();
    web.AddRoute("*", "*", {.contentType = "text/plain", .body = body});

    const CliTest::ProcessResult result =
        CliTest::RunProcess({HARVORA_CLI, "find", "--proxy", web.ProxyUrl(), "-o", output.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find(output.string()), std::string::npos) << "the summary names the file as it is";

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{output.filename().string()}) << "only the chosen file is written";
    EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});

    const std::string saved = CliTest::Slurp(output);
    const std::regex row(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d{1,5}\r\n)");
    std::set<std::string> rows;
    std::size_t at = 0;
    for (std::size_t end; (end = saved.find("\r\n", at)) != std::string::npos && end > at; at = end + 2) {
        const std::string line = saved.substr(at, end + 2 - at);
        EXPECT_TRUE(std::regex_match(line, row)) << line;
        rows.insert(line.substr(0, line.size() - 2));
    }
    EXPECT_EQ(saved.substr(at), "\r\n") << "one empty line after the last row";
    for (const std::string& item : good) {
        EXPECT_EQ(rows.count(item), 1u) << item;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
