// The fetcher against the loopback test web: statuses, the exact request, the URL rules,
// redirects, time-outs, the body limit, the zero-byte chunk rule and the proxy settings.
#include "net/robot_internet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "scratch.h"
#include "testweb/server.h"

namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The exact User-Agent string the fetcher must send, compared verbatim with the request headers.
const std::string kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// status starts at -1 so a call that never sets it shows up. page holds whatever the caller put
// there before the call.
struct Got {
    bool ok = false;
    int status = -1;
    std::string statusText;
    std::string page;
};

class FetcherTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(web.Running()) << web.Error(); }

    // Every request goes through the test web as a proxy, which records absolute request lines.
    // The site-4 settings give site-4 URLs their fixed Referer. The 10 ms pause keeps connect
    // retries quick.
    Net::FetchSettings Settings() const {
        Net::FetchSettings settings;
        settings.proxy = web.ProxyUrl();
        settings.site4Fragment = "site4.harvora.test";
        settings.site4RefererHost = "www.site4.harvora.test";
        settings.connectRetryPauseMs = 10;
        return settings;
    }

    // Each call uses a fresh fetcher. page starts as "old page" so tests can tell whether a
    // failure replaced the caller's text or kept it.
    Got GetString(const std::string& url, const Net::FetchSettings& settings, std::string page = "old page") {
        Net::CRobotInternet fetcher(settings);
        Got got;
        got.page = std::move(page);
        got.ok = fetcher.httpGetString(url, got.page, got.status, got.statusText);
        return got;
    }
    Got GetString(const std::string& url) { return GetString(url, Settings()); }

    // page is the file's bytes if a regular file exists at path afterwards, and stays empty
    // otherwise.
    Got GetFile(const std::string& url, const std::string& path, const Net::FetchSettings& settings) {
        Net::CRobotInternet fetcher(settings);
        Got got;
        got.ok = fetcher.httpGetFile(url, path, got.status, got.statusText);
        if (std::filesystem::is_regular_file(path)) {
            std::ifstream in(path, std::ios::binary);
            got.page.assign(std::istreambuf_iterator<char>(in), {});
        }
        return got;
    }

    TestWeb::Server web;
};

using NetTest::EnvVar;
using NetTest::ScratchFolder;

TEST(FetchStatusTest, TextsOfStatuses) {
    // Codes 0 to 7 have fixed texts. Any other code, whether negative, 8, or a file error such as
    // 106, gets "CRobotInternet error N".
    const std::vector<std::pair<int, std::string>> cases{
        {0, "Successful"},
        {1, "Invalid URL"},
        {2, "Invalid parameter"},
        {3, "Connection failed"},
        {4, "Timed out"},
        {5, "Not found"},
        {6, "Not authorized"},
        {7, "Disk/file error"},
        {8, "CRobotInternet error 8"},
        {106, "CRobotInternet error 106"},
        {-1, "CRobotInternet error -1"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(Net::CRobotInternet::GetErrorText(status), text) << status;
    }
}

TEST(NormaliseUrlTest, AddsTheSchemeOnlyWhenThereIsNoColon) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://a.harvora.test/x", "http://a.harvora.test/x"},
        {"  \t//a.harvora.test/x \r\n", "http://a.harvora.test/x"},
        {"a.harvora.test/x?p=1", "http://a.harvora.test/x?p=1"},
        {"/x", "http:/x"},
        {"a.harvora.test:8080/x", "a.harvora.test:8080/x"},
        {"https://a.harvora.test/", "https://a.harvora.test/"},
        {"", "http://"},
        {"   ", "http://"},
    };
    for (const auto& [url, normalised] : cases) {
        EXPECT_EQ(Net::NormaliseUrl(url), normalised) << url;
    }
}

TEST_F(FetcherTest, HttpStatusesGiveTheirStatusAndKeepThePageOnErrors) {
    struct Case {
        int http;
        int status;
        std::string text;
        std::string page;  // the page output afterwards; it starts as "old page"
    };
    // 2xx and 304 give 0; 403 and 407 give 6; 404 gives 5; other 4xx and 5xx answers give 3. On
    // success the page is replaced, even by an empty body; on any error it keeps "old page".
    const std::vector<Case> cases{
        {200, 0, "Successful", "the body"},
        {204, 0, "Successful", ""},
        {304, 0, "Successful", ""},
        {403, 6, "Not authorized", "old page"},
        {407, 6, "Not authorized", "old page"},
        {404, 5, "Not found", "old page"},
        {400, 3, "Connection failed", "old page"},
        {500, 3, "Connection failed", "old page"},
    };
    for (const auto& c : cases) {
        const std::string path = "/status/" + std::to_string(c.http);
        // 204 and 304 answers carry no body under HTTP, so their routes serve an empty one.
        const bool hasBody = c.http != 204 && c.http != 304;
        web.AddRoute("a.harvora.test", path, {.status = c.http, .body = hasBody ? "the body" : ""});
        const Got got = GetString("http://a.harvora.test" + path);
        EXPECT_EQ(got.ok, c.status == 0) << c.http;
        EXPECT_EQ(got.status, c.status) << c.http;
        EXPECT_EQ(got.statusText, c.text) << c.http;
        EXPECT_EQ(got.page, c.page) << c.http;
    }
    // A page the web does not have answers 404.
    EXPECT_EQ(GetString("http://a.harvora.test/missing.html").status, Net::NotFound);
}

TEST_F(FetcherTest, SendsExactlyTheHarvesterHeaders) {
    struct Case {
        std::string url;
        std::string requestLine;
        std::string referer;
    };
    // The headers must come exactly in the order Host, User-Agent, Accept, Referer. A URL with a
    // line end inside makes no request at all. A trailing line end is trimmed from both the
    // request line and the Referer.
    const std::vector<Case> cases{
        {"http://a.harvora.test/list.html?p=2", "GET http://a.harvora.test/list.html?p=2 HTTP/1.1",
         "http://a.harvora.test/list.html?p=2"},
        // The Referer is the caller's URL as given, before normalisation.
        {"a.harvora.test/x.html", "GET http://a.harvora.test/x.html HTTP/1.1", "a.harvora.test/x.html"},
        {"//a.harvora.test/", "GET http://a.harvora.test/ HTTP/1.1", "//a.harvora.test/"},
        // Site 4 gets its fixed Referer.
        {"http://www.site4.harvora.test/proxy/3", "GET http://www.site4.harvora.test/proxy/3 HTTP/1.1",
         "http://www.site4.harvora.test/list/proxy.php"},
        // A line end around the URL cannot start a header of its own.
        {"http://a.harvora.test/y.html\r\nX-Evil: 1\r\n", "", ""},
        {"http://a.harvora.test/y.html\r\n", "GET http://a.harvora.test/y.html HTTP/1.1",
         "http://a.harvora.test/y.html"},
    };
    for (const auto& c : cases) {
        web.ClearRequests();
        GetString(c.url);
        const auto requests = web.Requests();
        // An empty requestLine in the table marks a URL that must produce no request.
        if (c.requestLine.empty()) {
            EXPECT_TRUE(requests.empty()) << "a URL with a line end inside is no URL";
            continue;
        }
        ASSERT_EQ(requests.size(), 1u) << c.url;
        EXPECT_EQ(requests[0].requestLine, c.requestLine);
        const std::string host = c.url.find("site4") != std::string::npos ? "www.site4.harvora.test" : "a.harvora.test";
        EXPECT_EQ(requests[0].headers,
                  (Headers{{"Host", host}, {"User-Agent", kAgent}, {"Accept", "*/*"}, {"Referer", c.referer}}))
            << c.url;
    }

    // httpGetFile sends no Referer.
    ScratchFolder folder;
    // No route exists for /list.txt, so the answer is 404, but the one request is still recorded
    // with its three headers and no Referer.
    web.ClearRequests();
    GetFile("http://a.harvora.test/list.txt", (folder.Path() / "f").string(), Settings());
    ASSERT_EQ(web.Requests().size(), 1u);
    EXPECT_EQ(web.Requests()[0].headers,
              (Headers{{"Host", "a.harvora.test"}, {"User-Agent", kAgent}, {"Accept", "*/*"}}));
}

TEST_F(FetcherTest, RefusesBadAddressesWithoutARequest) {
    struct Case {
        std::string url;
        int status;
        std::string text;
    };
    // Only http passes, so https, ftp and mailto are refused, as are an empty host and blank
    // input. "a.harvora.test:80/x" fails because NormaliseUrl adds no scheme to a URL with a
    // colon. An empty URL is an invalid parameter, not an invalid URL.
    const std::vector<Case> cases{
        {"", 2, "Invalid parameter"},
        {"https://a.harvora.test/", 1, "Invalid URL"},
        {"ftp://a.harvora.test/list.txt", 1, "Invalid URL"},
        {"mailto:someone@harvora.test", 1, "Invalid URL"},
        {"http://", 1, "Invalid URL"},
        {"   ", 1, "Invalid URL"},
        {"a.harvora.test:80/x", 1, "Invalid URL"},
    };
    ScratchFolder folder;
    const std::string path = (folder.Path() / "f").string();
    for (const auto& c : cases) {
        Net::CRobotInternet fetcher(Settings());
        std::string page = "old page";
        int status = -1;
        std::string text;
        EXPECT_FALSE(fetcher.httpGetString(c.url, page, status, text));
        EXPECT_EQ(status, c.status) << c.url;
        EXPECT_EQ(text, c.text) << c.url;
        EXPECT_EQ(page, "old page");
        EXPECT_FALSE(fetcher.httpGetFile(c.url, path, status, text));
        EXPECT_EQ(status, c.status) << c.url;
        // m_nContext staying 0 shows that validation happens before any session is counted.
        EXPECT_EQ(fetcher.m_nContext, 0) << "no session for " << c.url;
    }
    Net::CRobotInternet fetcher(Settings());
    int status = -1;
    std::string text;
    // An empty file path is refused as an invalid parameter before any request is made, and no
    // file is created.
    EXPECT_FALSE(fetcher.httpGetFile("http://a.harvora.test/list.txt", "", status, text));
    EXPECT_EQ(status, Net::InvalidParameter);
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FetcherTest, CountsOneContextPerDownload) {
    web.AddRoute("a.harvora.test", "/", {.body = "x"});
    Net::CRobotInternet fetcher(Settings());
    std::string page;
    int status = 0;
    std::string text;
    // The same fetcher counts up by one per successful download: 1, 2, 3.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(fetcher.httpGetString("http://a.harvora.test/", page, status, text));
        EXPECT_EQ(fetcher.m_nContext, i);
    }
}

TEST_F(FetcherTest, FollowsRedirectsToHttpAndHttpsOnly) {
    web.AddRoute("a.harvora.test", "/moved", {.status = 302, .location = "http://b.harvora.test/here"});
    web.AddRoute("b.harvora.test", "/here", {.body = "landed"});
    web.AddRoute("a.harvora.test", "/to-ftp", {.status = 301, .location = "ftp://b.harvora.test/list.txt"});
    web.AddRoute("a.harvora.test", "/to-file", {.status = 302, .location = "file:///etc/passwd"});
    web.AddRoute("a.harvora.test", "/loop", {.status = 302, .location = "http://a.harvora.test/loop"});

    struct Case {
        std::string path;
        int status;
        std::string page;
        std::size_t requests;
    };
    // ftp and file targets are refused after the first request, with status 3. Unlike HTTP errors,
    // these failures leave the page empty rather than "old page". The loop stops after ten
    // redirects, which makes eleven requests in all.
    const std::vector<Case> cases{
        {"/moved", 0, "landed", 2},
        {"/to-ftp", 3, "", 1},
        {"/to-file", 3, "", 1},
        // The first request and ten redirects.
        {"/loop", 3, "", 11},
    };
    for (const auto& c : cases) {
        web.ClearRequests();
        const Got got = GetString("http://a.harvora.test" + c.path);
        EXPECT_EQ(got.status, c.status) << c.path;
        EXPECT_EQ(got.page, c.page) << c.path;
        EXPECT_EQ(web.Requests().size(), c.requests) << c.path;
    }
    // Even the eleventh request still went to /loop, so the limit ended the chain and not the
    // route.
    EXPECT_EQ(web.Requests().back().requestLine, "GET http://a.harvora.test/loop HTTP/1.1");
}

// Followed: curl asks the proxy for a tunnel, which the test web cannot give.
TEST_F(FetcherTest, RedirectToHttpsTunnelsThroughTheProxy) {
    web.AddRoute("a.harvora.test", "/to-https", {.status = 302, .location = "https://b.harvora.test/"});
    GetString("http://a.harvora.test/to-https");
    const auto requests = web.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // A redirect to https is followed even though a direct https URL is refused. Through the proxy
    // it becomes a CONNECT to port 443.
    EXPECT_EQ(requests[1].requestLine.rfind("CONNECT b.harvora.test:443 ", 0), 0u) << requests[1].requestLine;
}

TEST_F(FetcherTest, StallLimitEndsSilentServersButNotSlowOnes) {
    web.AddRoute("a.harvora.test", "/silent", {.noAnswer = true});
    web.AddRoute("a.harvora.test", "/late", {.body = "late", .delay = 3s});
    web.AddRoute("a.harvora.test", "/drip", {.body = std::string(30, 'd'), .bytesPerSecond = 20});
    auto settings = Settings();
    // The 1000 ms limit is on silence, not on total time. The silent route and the one delayed 3 s
    // fail with status 3 and keep the old page. The drip sends 30 bytes at 20 per second, about
    // 1.5 s in total, but never pauses for a full second, so it succeeds.
    settings.receiveStallMs = 1000;

    struct Case {
        std::string path;
        int status;
        std::string page;
    };
    const std::vector<Case> cases{
        {"/silent", 3, "old page"},
        {"/late", 3, "old page"},
        {"/drip", 0, std::string(30, 'd')},
    };
    for (const auto& c : cases) {
        const Got got = GetString("http://a.harvora.test" + c.path, settings);
        EXPECT_EQ(got.status, c.status) << c.path;
        EXPECT_EQ(got.page, c.page) << c.path;
    }
}

TEST_F(FetcherTest, BodyLimitEndsTheTransferWithWhatWasRead) {
    const std::size_t limit = 1 << 20;
    // fillerBytes routes send that many 'x' bytes, as the expected page below shows.
    web.AddRoute("a.harvora.test", "/huge", {.fillerBytes = 3 * limit});
    web.AddRoute("a.harvora.test", "/fits", {.fillerBytes = limit});
    auto settings = Settings();
    settings.maxBodyBytes = limit;

    // A body over the limit fails with ConnectionFailed, yet the page holds exactly the first 1
    // MiB read. A body of exactly 1 MiB fits, so the limit is inclusive.
    const Got huge = GetString("http://a.harvora.test/huge", settings);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.status, Net::ConnectionFailed);
    EXPECT_EQ(huge.page, std::string(limit, 'x'));

    const Got fits = GetString("http://a.harvora.test/fits", settings);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.page.size(), limit);

    ScratchFolder folder;
    // For a file, the test checks only that no more than the limit was written.
    const Got file = GetFile("http://a.harvora.test/huge", (folder.Path() / "f").string(), settings);
    EXPECT_EQ(file.status, Net::ConnectionFailed);
    EXPECT_LE(file.page.size(), limit);
}

TEST_F(FetcherTest, EachChunkOfTheBodyEndsAtItsFirstZeroByte) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        std::string body;
        std::string page;
    };
    // The body is cut into chunks of 1023 bytes, and each chunk keeps only what comes before its
    // first zero. For example, 1020 'a' + "\0xy" fills the first chunk, which is cut to 1020 'a',
    // and the next chunk adds 5 'b'. A leading zero empties the first chunk, the zero plus 1022
    // 'c', leaving 978 'c'. The paced run gives the same pages, so chunks follow the body, not
    // network reads.
    const std::vector<Case> cases{
        {"zero in the first chunk", "abc\0def"s, "abc"},
        {"zero opens the second chunk", std::string(1023, 'a') + "\0"s + std::string(10, 'b'), std::string(1023, 'a')},
        {"reading goes on in the next chunk", std::string(1020, 'a') + "\0xy"s + std::string(5, 'b'),
         std::string(1020, 'a') + std::string(5, 'b')},
        {"zero first", "\0"s + std::string(2000, 'c'), std::string(2000 - 1022, 'c')},
        {"two zeros in one chunk", "a\0b\0c"s, "a"},
    };
    // Whole, and in small pieces that do not line up with the chunks.
    for (const std::size_t pace : {std::size_t{0}, std::size_t{3000}}) {
        for (const auto& c : cases) {
            web.AddRoute("a.harvora.test", "/zero", {.body = c.body, .bytesPerSecond = pace});
            const Got got = GetString("http://a.harvora.test/zero");
            EXPECT_TRUE(got.ok) << c.name;
            EXPECT_EQ(got.page, c.page) << c.name << " at pace " << pace;
        }
    }
}

TEST_F(FetcherTest, ResetInTheBodyFailsWithTheTextReadSoFar) {
    const std::string body(200000, 'r');
    // The connection is reset after 100000 of the 200000 bytes. The failure keeps the text read so
    // far in page instead of "old page", and that text is all 'r'.
    web.AddRoute("a.harvora.test", "/reset", {.body = body, .resetAfter = 100000});
    const Got got = GetString("http://a.harvora.test/reset");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.status, Net::ConnectionFailed);
    EXPECT_LE(got.page.size(), 100000u);
    EXPECT_EQ(got.page, std::string(got.page.size(), 'r'));

    ScratchFolder folder;
    EXPECT_EQ(GetFile("http://a.harvora.test/reset", (folder.Path() / "f").string(), Settings()).status,
              Net::ConnectionFailed);
}

TEST_F(FetcherTest, RefusedConnectionFails) {
    // The server is started and destroyed only to get a port that no longer has a listener, so
    // connecting to the proxy is refused.
    int port = 0;
    {
        TestWeb::Server closed;
        port = closed.Port();
    }
    auto settings = Settings();
    settings.proxy = "http://127.0.0.1:" + std::to_string(port);
    const Got got = GetString("http://a.harvora.test/", settings);
    EXPECT_EQ(got.status, Net::ConnectionFailed);
    EXPECT_EQ(got.page, "old page");
}

// A listener whose queue is full drops new connection attempts, so a connect never completes.
class FullListener {
public:
    // The listener has a backlog of 0, and three non-blocking connects are left pending to fill
    // its queue. A later connect, such as the fetcher's, then gets no answer. Binding with port 0
    // lets the kernel choose a free port, which getsockname reads back.
    FullListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(100ms);  // let the queue fill
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    ~FullListener() {
        for (int fd : m_fillers) {
            ::close(fd);
        }
        ::close(m_fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
    // The pending connects stay open until the destructor, so the queue stays full for the whole
    // test.
    int m_fillers[3] = {-1, -1, -1};
};

TEST_F(FetcherTest, ConnectTimeOutFails) {
    FullListener full;
    auto settings = Settings();
    settings.proxy = full.Url();
    // The connect can never complete, so the 300 ms time-out ends it with ConnectionFailed and the
    // page is kept.
    settings.connectTimeoutMs = 300;
    const Got got = GetString("http://a.harvora.test/", settings);
    EXPECT_EQ(got.status, Net::ConnectionFailed);
    EXPECT_EQ(got.page, "old page");
}

TEST_F(FetcherTest, RetriesAFailedConnectOnceAfterThePause) {
    int port = 0;
    {
        TestWeb::Server closed;
        port = closed.Port();
    }
    // The proxy comes up while the fetcher waits before its second try.
    std::unique_ptr<TestWeb::Server> late;
    // The first connect to the freed port is refused. A server appears on that port after 200 ms,
    // well inside the 2000 ms pause, so the single retry finds it. late is read only after join,
    // once the thread has set it.
    std::thread starter([&] {
        std::this_thread::sleep_for(200ms);
        late = std::make_unique<TestWeb::Server>(TestWeb::ServerOptions{.port = static_cast<std::uint16_t>(port)});
        late->AddRoute("a.harvora.test", "/", {.body = "second try"});
    });
    auto settings = Settings();
    settings.proxy = "http://127.0.0.1:" + std::to_string(port);
    settings.connectRetryPauseMs = 2000;
    const Got got = GetString("http://a.harvora.test/", settings);
    starter.join();
    ASSERT_TRUE(late->Running()) << late->Error();
    EXPECT_TRUE(got.ok) << got.statusText;
    EXPECT_EQ(got.page, "second try");
}

TEST_F(FetcherTest, ProxyComesFromTheEnvironmentUnlessSet) {
    web.AddRoute("a.harvora.test", "/env.html", {.body = "via proxy"});
    web.AddRoute("127.0.0.1", "/direct.html", {.body = "direct"});
    const std::string direct = "http://127.0.0.1:" + std::to_string(web.Port()) + "/direct.html";
    auto fromEnvironment = Settings();
    // With proxy cleared, the fetcher takes the proxy from http_proxy. A matching no_proxy then
    // makes a direct request, seen as an origin-form "GET /direct.html".
    fromEnvironment.proxy.clear();

    {
        EnvVar proxy("http_proxy", web.ProxyUrl());
        EXPECT_EQ(GetString("http://a.harvora.test/env.html", fromEnvironment).page, "via proxy");
        ASSERT_EQ(web.Requests().size(), 1u);
        EXPECT_EQ(web.Requests()[0].requestLine, "GET http://a.harvora.test/env.html HTTP/1.1");

        EnvVar noProxy("no_proxy", "127.0.0.1");
        web.ClearRequests();
        EXPECT_EQ(GetString(direct, fromEnvironment).page, "direct");
        ASSERT_EQ(web.Requests().size(), 1u);
        EXPECT_EQ(web.Requests()[0].requestLine, "GET /direct.html HTTP/1.1");
    }
    {
        // The configured proxy serves every host, whatever no_proxy says.
        EnvVar noProxy("no_proxy", "*");
        web.ClearRequests();
        EXPECT_EQ(GetString(direct).page, "direct");
        ASSERT_EQ(web.Requests().size(), 1u);
        EXPECT_EQ(web.Requests()[0].requestLine, "GET " + direct + " HTTP/1.1");
    }
}

// A file gets the body byte for byte, zeros included, so the string chunk rule does not apply, and
// it is created with mode 0600. An empty body still leaves an empty file. A 404 leaves an existing
// file's content as it was.
TEST_F(FetcherTest, FileGetsTheBodyAsSentAndNothingOnErrors) {
    using namespace std::string_literals;
    const std::string gzipLike = "\x1f\x8b\x08\0binary\0\xff"s + std::string(3000, '\0');
    web.AddRoute("a.harvora.test", "/list.gz", {.body = gzipLike});
    web.AddRoute("a.harvora.test", "/empty.gz", {});
    ScratchFolder folder;
    const auto path = (folder.Path() / "list").string();

    const Got got = GetFile("http://a.harvora.test/list.gz", path, Settings());
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.page, gzipLike);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const Got empty = GetFile("http://a.harvora.test/empty.gz", path, Settings());
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(empty.page, "");

    std::ofstream(path) << "kept";
    const Got missing = GetFile("http://a.harvora.test/missing.gz", path, Settings());
    EXPECT_EQ(missing.status, Net::NotFound);
    EXPECT_EQ(missing.page, "kept");
}

TEST_F(FetcherTest, FileErrorsGiveTheirStatus) {
    web.AddRoute("a.harvora.test", "/list.gz", {.body = "list"});
    ScratchFolder folder;
    const auto target = folder.Path() / "target";
    std::ofstream(target) << "untouched";
    std::filesystem::create_symlink(target, folder.Path() / "link");
    std::filesystem::create_directory(folder.Path() / "folder");

    struct Case {
        std::filesystem::path path;
        int status;
    };
    // A missing parent folder gives 102, an existing symbolic link 106, and a folder 105. Each has
    // only the generic error text.
    const std::vector<Case> cases{
        {folder.Path() / "no" / "such" / "folder", 102},
        {folder.Path() / "link", 106},
        {folder.Path() / "folder", 105},
    };
    for (const auto& c : cases) {
        const Got got = GetFile("http://a.harvora.test/list.gz", c.path.string(), Settings());
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.status, c.status) << c.path;
        EXPECT_EQ(got.statusText, "CRobotInternet error " + std::to_string(c.status));
    }
    std::ifstream in(target);
    // The link's target still holds "untouched", so the symbolic link was refused and not written
    // through.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched") << "a link is never followed";
}

}  // namespace
