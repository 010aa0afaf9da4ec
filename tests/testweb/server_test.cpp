// The test web itself: how it maps host and path to files, which answer wins, raw responses,
// many clients at once, and a prompt stop with connections still held open.
#include "testweb/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "net/robot_internet.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sends one raw request and returns everything the server sent until it closed.
std::string Exchange(std::uint16_t port, const std::string& request) {
    // A socket or connect failure gives an empty answer. The whole request must go in one send; an
    // empty request sends zero bytes, which counts as sent, so the loop then waits for the server
    // to close.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only reads are bounded: each recv gives up after 10 s, ending the loop just as a close
    // would.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return response;
}

std::string Get(std::uint16_t port, const std::string& target, const std::string& host = "a.harvora.test") {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

// A throw-away root laid out the way MapToFile names files: one directory per host, a query stored
// after @. secret.txt sits at the root, outside every host, as the file escaping paths must not
// reach.
class DemoRoot {
public:
    DemoRoot() {
        std::string pattern = (fs::temp_directory_path() / "harvora-web-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        for (const auto& [file, content] : std::vector<std::pair<std::string, std::string>>{
                 {"a.harvora.test/index.html", "home"},
                 {"a.harvora.test/list/index.html", "list home"},
                 {"a.harvora.test/list/page2.html", "page two"},
                 {"a.harvora.test/getproxylist.php@action=ok", "by query"},
                 {"a.harvora.test/168.txt.gz", "gzip bytes"},
                 {"secret.txt", "outside every host"},
             }) {
            fs::create_directories((m_path / file).parent_path());
            std::ofstream(m_path / file, std::ios::binary) << content;
        }
    }
    ~DemoRoot() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(MapToFileTest, HostAndPathNameAFileUnderTheRoot) {
    const fs::path root = "/demo";
    // The host is lowercased, a trailing slash names index.html, and a query follows an @ with
    // space, slash and percent escaped, so "q=a b/c%" becomes "q=a%20b%2Fc%25". Dot segments, an
    // empty segment, a backslash, a relative or empty target, and an empty, ".." or slashed host
    // all yield nullopt.
    const std::vector<std::tuple<std::string, std::string, std::optional<fs::path>>> cases{
        {"a.harvora.test", "/", "/demo/a.harvora.test/index.html"},
        {"A.Harvora.TEST", "/list/", "/demo/a.harvora.test/list/index.html"},
        {"a.harvora.test", "/list/page2.html", "/demo/a.harvora.test/list/page2.html"},
        {"a.harvora.test", "/getproxylist.php?action=ok", "/demo/a.harvora.test/getproxylist.php@action=ok"},
        {"a.harvora.test", "/?page=2", "/demo/a.harvora.test/index.html@page=2"},
        {"a.harvora.test", "/x?q=a b/c%", "/demo/a.harvora.test/x@q=a%20b%2Fc%25"},
        {"a.harvora.test", "/x?", "/demo/a.harvora.test/x@"},
        // Escapes in the path are not decoded, so they cannot climb out.
        {"a.harvora.test", "/%2e%2e/secret.txt", "/demo/a.harvora.test/%2e%2e/secret.txt"},
        {"a.harvora.test", "/../secret.txt", std::nullopt},
        {"a.harvora.test", "/list/./page2.html", std::nullopt},
        {"a.harvora.test", "//secret.txt", std::nullopt},
        {"a.harvora.test", "/a\\b", std::nullopt},
        {"a.harvora.test", "relative", std::nullopt},
        {"a.harvora.test", "", std::nullopt},
        {"..", "/secret.txt", std::nullopt},
        {"a/b", "/x", std::nullopt},
        {"", "/x", std::nullopt},
    };
    for (const auto& [host, target, file] : cases) {
        EXPECT_EQ(TestWeb::MapToFile(root, host, target), file) << host << " " << target;
    }
    // An empty root maps nothing.
    EXPECT_EQ(TestWeb::MapToFile("", "a.harvora.test", "/"), std::nullopt);
}

TEST(ServerTest, AnswersFromRoutesThenFilesThenNotFound) {
    DemoRoot demo;
    TestWeb::Server web({.root = demo.Path()});
    ASSERT_TRUE(web.Running()) << web.Error();
    // The routes cover three kinds of match: exact host and path, any path on one host, and one
    // path on any host.
    web.AddRoute("a.harvora.test", "/list/page2.html", {.body = "exact route"});
    web.AddRoute("b.harvora.test", "*", {.body = "any page of b"});
    web.AddRoute("*", "/shared.html", {.body = "this page on any host"});

    struct Case {
        std::string request;
        std::string response;  // the whole response
    };
    const auto answer = [](const std::string& status, const std::string& type, const std::string& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    const std::string notFound = answer("404 Not Found", "text/html", "<html><body>Not Found</body></html>");
    // Absolute-form targets supply the host when no Host header is sent, a port in either is
    // dropped, and a name ending .gz is served as application/x-gzip. "/list" without its slash
    // finds no file, and the exact route for page2.html wins over the file of the same name.
    const std::vector<Case> cases{
        {"GET http://a.harvora.test/ HTTP/1.1\r\nHost: a.harvora.test\r\n\r\n", answer("200 OK", "text/html", "home")},
        {"GET /list/ HTTP/1.1\r\nHost: a.harvora.test:8080\r\n\r\n", answer("200 OK", "text/html", "list home")},
        {"GET http://A.HARVORA.TEST:80 HTTP/1.1\r\n\r\n", answer("200 OK", "text/html", "home")},
        {"GET http://a.harvora.test/getproxylist.php?action=ok HTTP/1.1\r\n\r\n",
         answer("200 OK", "text/html", "by query")},
        {"GET http://a.harvora.test/168.txt.gz HTTP/1.1\r\n\r\n", answer("200 OK", "application/x-gzip", "gzip bytes")},
        {"GET http://a.harvora.test/list/page2.html HTTP/1.1\r\n\r\n", answer("200 OK", "text/html", "exact route")},
        {"GET http://b.harvora.test/anything?x=1 HTTP/1.1\r\n\r\n", answer("200 OK", "text/html", "any page of b")},
        {"GET http://c.harvora.test/shared.html HTTP/1.1\r\n\r\n",
         answer("200 OK", "text/html", "this page on any host")},
        {"GET http://a.harvora.test/../secret.txt HTTP/1.1\r\n\r\n", notFound},
        {"GET http://a.harvora.test/list HTTP/1.1\r\n\r\n", notFound},
        {"GET http://a.harvora.test/nothing.html HTTP/1.1\r\n\r\n", notFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exchange(web.Port(), c.request), c.response) << c.request;
    }
    // The catch-all route wins over files.
    web.AddRoute("*", "*", {.status = 500});
    // 34 is the length of that status line.
    EXPECT_EQ(Get(web.Port(), "/").substr(0, 34), "HTTP/1.1 500 Internal Server Error");
}

TEST(ServerTest, RecordsRequestsAsReceived) {
    TestWeb::Server web;
    ASSERT_TRUE(web.Running()) << web.Error();
    EXPECT_EQ(web.ProxyUrl(), "http://127.0.0.1:" + std::to_string(web.Port()));
    // Records keep the request line verbatim but reduce the target to path and query, trim header
    // values ("  spaced " becomes "spaced"), and take the host lowercased and without its port
    // from either the absolute target or the Host header.
    Exchange(web.Port(), "GET http://a.harvora.test/p?q=1 HTTP/1.1\r\nHost: a.harvora.test\r\nX-Two:  spaced \r\n\r\n");
    Get(web.Port(), "/origin", "B.harvora.test:81");
    const auto requests = web.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "GET http://a.harvora.test/p?q=1 HTTP/1.1");
    EXPECT_EQ(requests[0].host, "a.harvora.test");
    EXPECT_EQ(requests[0].target, "/p?q=1");
    EXPECT_EQ(requests[0].headers,
              (std::vector<std::pair<std::string, std::string>>{{"Host", "a.harvora.test"}, {"X-Two", "spaced"}}));
    EXPECT_EQ(requests[1].host, "b.harvora.test");
    EXPECT_EQ(requests[1].target, "/origin");
    web.ClearRequests();
    EXPECT_TRUE(web.Requests().empty());
}

TEST(ServerTest, ServesManyClientsBeyondItsConnectionBound) {
    // With at most 4 connections and 50 ms per answer, 24 concurrent fetches through the server as
    // proxy must all get the body and all be recorded, so clients beyond the bound must be served
    // later rather than lost.
    TestWeb::Server web({.maxConnections = 4});
    ASSERT_TRUE(web.Running()) << web.Error();
    web.AddRoute("a.harvora.test", "*", {.body = "slow", .delay = 50ms});
    Net::FetchSettings settings;
    settings.proxy = web.ProxyUrl();
    std::vector<std::thread> clients;
    std::vector<std::string> pages(24);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Each thread has its own fetcher and writes only pages[i], so the shared vector needs no
        // lock.
        clients.emplace_back([&, i] {
            Net::CRobotInternet fetcher(settings);
            int status = 0;
            std::string text;
            fetcher.httpGetString("http://a.harvora.test/" + std::to_string(i), pages[i], status, text);
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(pages, std::vector<std::string>(pages.size(), "slow"));
    EXPECT_EQ(web.Requests().size(), pages.size());
}

TEST(ServerTest, StopsWhileConnectionsAreHeldOpen) {
    // Held in a unique_ptr so the server can be destroyed while the client threads are still
    // connected.
    auto web = std::make_unique<TestWeb::Server>();
    ASSERT_TRUE(web->Running()) << web->Error();
    const std::uint16_t port = web->Port();
    web->AddRoute("a.harvora.test", "/silent", {.noAnswer = true});
    web->AddRoute("a.harvora.test", "/drip", {.body = std::string(100, 'd'), .bytesPerSecond = 1});
    web->AddRoute("a.harvora.test", "/late", {.body = "late", .delay = 1h});
    std::vector<std::string> responses(4);
    std::vector<std::thread> clients;
    for (const std::string target : {"/silent", "/drip", "/late"}) {
        // i is captured before emplace_back adds the thread, so the three targets fill responses
        // 0, 1 and 2.
        clients.emplace_back([&, target, i = clients.size()] { responses[i] = Get(port, target); });
    }
    // A client that connects and never sends its request.
    clients.emplace_back([&] { responses[3] = Exchange(port, ""); });
    // Only the three clients that send a request can be counted; the fourth sends nothing.
    ASSERT_TRUE(web->WaitForRequests(3, 10s));
    web.reset();
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(responses[0], "");
    const std::string wholeDrip =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" +
        std::string(100, 'd');
    // rfind at position 0 tests that the drip answer is a prefix of the full response; at one byte
    // a second the 100-byte body would take about 100 s, so a shorter prefix shows the stop cut it
    // off.
    EXPECT_EQ(wholeDrip.rfind(responses[1], 0), 0u);
    EXPECT_LT(responses[1].size(), wholeDrip.size()) << "the drip was cut short";
    EXPECT_EQ(responses[2], "");
    EXPECT_EQ(responses[3], "");
}

TEST(ServerTest, ReportsAPortInUse) {
    TestWeb::Server first;
    ASSERT_TRUE(first.Running());
    // A second server on a port already in use fails to start, and its error names the listen
    // address.
    TestWeb::Server second({.port = first.Port()});
    EXPECT_FALSE(second.Running());
    EXPECT_NE(second.Error().find("127.0.0.1"), std::string::npos);
}

}  // namespace
