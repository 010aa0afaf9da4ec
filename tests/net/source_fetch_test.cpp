// A user's source over https and file: the certificate verified against the given authority or
// the system's store, each way a verification fails named, redirects that would leave https or
// reach a file refused, the body limit, and https through the test web's CONNECT tunnel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "net/robot_internet.h"
#include "testweb/server.h"
#include "testweb/test_authority.h"
#include "testweb/tls_server.h"

namespace {

// One authority; one https server whose certificate covers 127.0.0.1 and secure.harvora.test,
// one whose certificate is for another host only; the plain test web, which tunnels
// secure.harvora.test:443 to the first.
class SourceFetch : public testing::Test {
protected:
    // Builds the shared servers once for the whole suite. Routes and the tunnel are added only
    // when both servers run; if either fails to start, SetUp's assertions stop every test before
    // it fetches anything.
    static void SetUpTestSuite() {
        authority =
            std::make_unique<TestWeb::TestAuthority>(std::vector<std::string>{"127.0.0.1", "secure.harvora.test"});
        otherAuthority = std::make_unique<TestWeb::TestAuthority>(std::vector<std::string>{"other.harvora.test"});
        secure = std::make_unique<TestWeb::TlsServer>(*authority);
        // This server's certificate comes from the other authority and names only
        // other.harvora.test, while the server listens on 127.0.0.2. A client that trusts that
        // authority still sees a host mismatch, so the failure's detail must name 127.0.0.2.
        wrongHost = std::make_unique<TestWeb::TlsServer>(*otherAuthority, "127.0.0.2");
        web = std::make_unique<TestWeb::Server>();
        if (secure->Running() && web->Running()) {
            secure->AddRoute("/list.txt", {.contentType = "text/plain", .body = "1.2.3.4:80\n5.6.7.8:81\n"});
            secure->AddRoute("/to-https", {.status = 302, .location = secure->Url("/list.txt")});
            // The target is the plain test web's address, so following this redirect would leave
            // https. The fetch must refuse it with "http" in the detail.
            secure->AddRoute("/to-http", {.status = 302, .location = web->ProxyUrl() + "/plain.txt"});
            secure->AddRoute("/to-file", {.status = 302, .location = "file:///etc/hostname"});
            // 4u << 20 is 4194304 filler bytes. That is four times the 1048576-byte limit the
            // "body over the limit" case sets, so the fetch must stop at the limit and report it.
            secure->AddRoute("/huge", {.body = "1.2.3.4:80\n", .fillerBytes = 4u << 20});
            secure->AddRoute("/missing", {.status = 404});
            web->AddRoute("*", "/plain.txt", {.body = "9.9.9.9:82\n"});
            // Only this host and port are tunnelled, so the proxy case for secure.harvora.test
            // reaches the secure server by name. A CONNECT to elsewhere.harvora.test is refused.
            web->AddTunnel("secure.harvora.test:443", "127.0.0.1", secure->Port());
        }
    }
    // The plain web goes first because it tunnels to the secure server's port. Both servers are
    // reset before the authorities they were built from.
    static void TearDownTestSuite() {
        web.reset();
        secure.reset();
        wrongHost.reset();
        authority.reset();
        otherAuthority.reset();
    }

    // An ASSERT failure in SetUp skips the test body, so no case runs against a server that failed
    // to start.
    void SetUp() override {
        ASSERT_TRUE(authority->Ok()) << authority->Error();
        ASSERT_TRUE(secure->Running());
        ASSERT_TRUE(wrongHost->Running());
        ASSERT_TRUE(web->Running()) << web->Error();
    }

    // These are the base settings for every case: trusting the test authority's file is what lets
    // the secure server's certificate verify. The 10 ms retry pause keeps the failing connections
    // short.
    static Net::FetchSettings Trusting() {
        Net::FetchSettings settings;
        settings.caFile = authority->CaFile().string();
        settings.connectRetryPauseMs = 10;
        return settings;
    }

    static std::unique_ptr<TestWeb::TestAuthority> authority;
    static std::unique_ptr<TestWeb::TestAuthority> otherAuthority;
    static std::unique_ptr<TestWeb::TlsServer> secure;
    static std::unique_ptr<TestWeb::TlsServer> wrongHost;
    static std::unique_ptr<TestWeb::Server> web;
};

std::unique_ptr<TestWeb::TestAuthority> SourceFetch::authority;
std::unique_ptr<TestWeb::TestAuthority> SourceFetch::otherAuthority;
std::unique_ptr<TestWeb::TlsServer> SourceFetch::secure;
std::unique_ptr<TestWeb::TlsServer> SourceFetch::wrongHost;
std::unique_ptr<TestWeb::Server> SourceFetch::web;

// url is a function so each server's address and port are read while the case runs, after
// SetUpTestSuite has started the servers. adjust edits the trusting settings to build the case.
struct FetchCase {
    const char* name;
    std::function<std::string()> url;
    std::function<void(Net::FetchSettings&)> adjust;
    bool ok;
    bool certificateFailed;
    std::string detail;  // part of the failure's detail; the page for a success
};

TEST_F(SourceFetch, EachOutcome) {
    // This file backs the "a local file" case and is removed once all cases have run.
    const std::filesystem::path listFile = std::filesystem::temp_directory_path() / "harvora-test-source.txt";
    std::ofstream(listFile) << "4.4.4.4:8080\n";
    // This is the adjustment for cases that keep the trusting settings unchanged.
    const auto none = [](Net::FetchSettings&) {};
    const std::vector<FetchCase> cases = {
        {"https with the authority given", [] { return secure->Url("/list.txt"); }, none, true, false,
         "1.2.3.4:80\n5.6.7.8:81\n"},
        {"https redirected to https", [] { return secure->Url("/to-https"); }, none, true, false,
         "1.2.3.4:80\n5.6.7.8:81\n"},
        {"the system's store does not know the test authority", [] { return secure->Url("/list.txt"); },
         [](Net::FetchSettings& s) { s.caFile.clear(); }, false, true, "certificate"},
        {"a certificate for another host", [] { return wrongHost->Url("/list.txt"); },
         [](Net::FetchSettings& s) { s.caFile = otherAuthority->CaFile().string(); }, false, true, "127.0.0.2"},
        {"an authority file that is not there", [] { return secure->Url("/list.txt"); },
         [](Net::FetchSettings& s) { s.caFile = "/nonexistent/ca.pem"; }, false, true, "/nonexistent/ca.pem"},
        {"a redirect from https to http", [] { return secure->Url("/to-http"); }, none, false, false, "http"},
        {"a redirect to a file", [] { return secure->Url("/to-file"); }, none, false, false, "file"},
        {"a body over the limit", [] { return secure->Url("/huge"); },
         [](Net::FetchSettings& s) { s.maxBodyBytes = 1u << 20; }, false, false,
         "the body is larger than 1048576 bytes"},
        {"an error status", [] { return secure->Url("/missing"); }, none, false, false, "HTTP 404"},
        {"https through the test web's tunnel", [] { return std::string("https://secure.harvora.test/list.txt"); },
         [](Net::FetchSettings& s) { s.proxy = web->ProxyUrl(); }, true, false, "1.2.3.4:80\n5.6.7.8:81\n"},
        {"a tunnel the proxy refuses", [] { return std::string("https://elsewhere.harvora.test/list.txt"); },
         [](Net::FetchSettings& s) { s.proxy = web->ProxyUrl(); }, false, false, "CONNECT"},
        {"a local file", [&] { return "file://" + listFile.string(); }, none, true, false, "4.4.4.4:8080\n"},
        {"a local file that is not there", [] { return std::string("file:///nonexistent/list.txt"); }, none, false,
         false, "/nonexistent/list.txt"},
        {"an ftp address", [] { return std::string("ftp://127.0.0.1/list.txt"); }, none, false, false,
         "not an address"},
    };
    // Each case gets fresh settings and a fresh fetcher, so one case's adjustment and last
    // transfer cannot carry into the next.
    for (const FetchCase& c : cases) {
        Net::FetchSettings settings = Trusting();
        c.adjust(settings);
        Net::CRobotInternet fetcher(settings);
        std::string page;
        int status = -1;
        std::string statusText;
        const bool ok = fetcher.GetSourceString(c.url(), page, status, statusText);
        // The transfer record says whether the certificate check failed, how many body bytes
        // arrived, and why a fetch failed.
        const Net::TransferInfo& info = fetcher.LastTransfer();
        EXPECT_EQ(ok, c.ok) << c.name << ": " << info.detail;
        EXPECT_EQ(info.certificateFailed, c.certificateFailed) << c.name << ": " << info.detail;
        // On success the page must match exactly, bodyBytes must equal its length, and no detail
        // may be left. On failure the status must not be Successful and the detail must contain
        // the case's fragment.
        if (c.ok) {
            EXPECT_EQ(page, c.detail) << c.name;
            EXPECT_EQ(info.bodyBytes, c.detail.size()) << c.name;
            EXPECT_TRUE(info.detail.empty()) << c.name << ": " << info.detail;
        } else {
            EXPECT_NE(status, Net::Successful) << c.name;
            EXPECT_NE(info.detail.find(c.detail), std::string::npos) << c.name << ": " << info.detail;
        }
    }
    std::filesystem::remove(listFile);
}

// The catalogue's pages stay plain http: https and file addresses are refused before any
// connection, as they always were.
TEST_F(SourceFetch, CatalogueStillRefusesHttpsAndFiles) {
    // Both addresses go through httpGetString and must fail with InvalidUrl. This holds for the
    // https one too, even with settings under which GetSourceString verifies that same address.
    for (const std::string& url : {secure->Url("/list.txt"), std::string("file:///etc/hostname")}) {
        Net::CRobotInternet fetcher(Trusting());
        std::string page;
        int status = -1;
        std::string statusText;
        EXPECT_FALSE(fetcher.httpGetString(url, page, status, statusText)) << url;
        EXPECT_EQ(status, Net::InvalidUrl) << url;
    }
}

}  // namespace
