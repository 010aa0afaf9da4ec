// The checker against real proxy servers from Debian's packages (tinyproxy, squid, microsocks,
// dante), each on a loopback address and port of its own with a generated configuration, and
// our judge over http and https. The client leaves from 127.0.0.2, so our address and the
// proxies' exit addresses differ. A missing program skips its cases; CI installs them all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "check/checker.h"
#include "check/judge_server.h"
#include "proxy_process.h"

namespace {

using Check::Anonymity;
using Check::Bit;
using Check::Outcome;
using Check::Protocol;
using CheckTest::FindProgram;
using CheckTest::FreePort;
using CheckTest::ProxyProcess;
using CheckTest::TempDir;

constexpr const char* ClientAddress = "127.0.0.2";
constexpr const char* TinyproxyAddress = "127.0.0.3";
constexpr const char* SquidAddress = "127.0.0.4";
constexpr const char* MicrosocksAddress = "127.0.0.5";
// dante listens only on an address an interface holds: loopback's own.
constexpr const char* DanteAddress = "127.0.0.1";

struct Expected {
    Outcome outcome;
    Anonymity anonymity;
    const char* header;  // the header that gave it away; nullptr: any proxy header
    Check::ProtocolSet protocols;
};

struct Fixture {
    std::string name;
    std::unique_ptr<ProxyProcess> process;
    Check::ProxyTarget target;
    Expected expected;
};

// Our judge over http and over https with a certificate made for the run.
class Judges {
public:
    Judges() {
        const auto cert = m_dir.Path() / "cert.pem";
        const auto key = m_dir.Path() / "key.pem";
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            m_tls = std::make_unique<Check::JudgeServer>(
                Check::JudgeServerOptions{"127.0.0.1", 0, cert.string(), key.string(), {}});
        }
        m_caFile = cert.string();
    }
    [[nodiscard]] bool Running() const { return m_plain.Running() && m_tls && m_tls->Running(); }
    [[nodiscard]] std::uint16_t TlsPort() const { return m_tls->Port(); }
    [[nodiscard]] Check::CheckOptions Options() const {
        Check::CheckOptions options;
        options.judges = {{m_plain.Url(), {}}, {m_tls->Url(), m_caFile}};
        options.allowPrivate = true;
        options.bindAddress = ClientAddress;
        options.connectTimeout = std::chrono::seconds(2);
        options.totalTimeout = std::chrono::seconds(4);
        return options;
    }

private:
    TempDir m_dir;
    Check::JudgeServer m_plain{Check::JudgeServerOptions{}};
    std::unique_ptr<Check::JudgeServer> m_tls;
    std::string m_caFile;
};

// Starts every fixture's program at once, waits for all, checks them in one run, and compares.
void CheckFixtures(const Judges& judges, std::vector<Fixture>& fixtures) {
    std::vector<Check::ProxyTarget> targets;
    for (auto& fixture : fixtures) {
        ASSERT_TRUE(fixture.process->WaitReady()) << fixture.process->Describe();
        targets.push_back(fixture.target);
    }
    std::vector<Check::CheckResult> results;
    std::atomic<bool> stop{false};
    const auto summary = Check::RunChecks(
        judges.Options(), targets, [&](Check::CheckResult result) { results.push_back(std::move(result)); }, stop);
    ASSERT_EQ(summary.error, "");
    ASSERT_EQ(results.size(), fixtures.size());
    for (const auto& fixture : fixtures) {
        const auto result = std::find_if(results.begin(), results.end(), [&](const auto& r) {
            return r.host == fixture.target.host && r.port == fixture.target.port;
        });
        ASSERT_NE(result, results.end());
        SCOPED_TRACE(fixture.name + ": " + std::string(Check::OutcomeName(result->outcome)) + " " + result->detail +
                     " [" + std::string(Check::AnonymityName(result->anonymity)) + " by " + result->revealingHeader +
                     "]\n" + fixture.process->Describe());
        EXPECT_EQ(result->outcome, fixture.expected.outcome);
        EXPECT_EQ(result->anonymity, fixture.expected.anonymity);
        if (fixture.expected.header != nullptr) {
            EXPECT_EQ(result->revealingHeader, fixture.expected.header);
        } else {
            EXPECT_FALSE(result->revealingHeader.empty());
        }
        EXPECT_EQ(result->protocols, fixture.expected.protocols);
        if (fixture.expected.outcome == Outcome::Working) {
            EXPECT_EQ(result->exitAddress, fixture.target.host);
            EXPECT_GT(result->timings.totalMs, 0);
        }
    }
}

constexpr Check::ProtocolSet HttpAndHttps = Bit(Protocol::Http) | Bit(Protocol::Https);

TEST(RealProxies, TinyproxyHeadersDecideTheClass) {
    const auto program = FindProgram("tinyproxy");
    if (!program) {
        GTEST_SKIP() << "tinyproxy is not installed (Debian package tinyproxy)";
    }
    Judges judges;
    ASSERT_TRUE(judges.Running());
    struct Case {
        const char* name;
        std::string settings;
        Expected expected;
    };
    const Case cases[] = {
        {"default", "", {Outcome::Working, Anonymity::Anonymous, "Via", HttpAndHttps}},
        {"DisableViaHeader", "DisableViaHeader Yes\n", {Outcome::Working, Anonymity::Elite, "", HttpAndHttps}},
        {"XTinyproxy",
         "DisableViaHeader Yes\nXTinyproxy Yes\n",
         {Outcome::Working, Anonymity::Transparent, "X-Tinyproxy", HttpAndHttps}},
        {"AddHeader X-Forwarded-For",
         std::string("DisableViaHeader Yes\nAddHeader \"X-Forwarded-For\" \"") + ClientAddress + "\"\n",
         {Outcome::Working, Anonymity::Transparent, "X-Forwarded-For", HttpAndHttps}},
        {"BasicAuth", "BasicAuth harvora secret\n", {Outcome::AuthRequired, Anonymity::Unknown, "", 0}},
    };
    TempDir dir;
    std::vector<Fixture> fixtures;
    for (const auto& c : cases) {
        const std::uint16_t port = FreePort(TinyproxyAddress);
        const std::string stem = "tinyproxy-" + std::to_string(port);
        const auto config = dir.Write(stem + ".conf", "Port " + std::to_string(port) + "\nListen " + TinyproxyAddress +
                                                          "\nBind " + TinyproxyAddress +
                                                          "\nTimeout 10\nMaxClients 50\nLogLevel Error\nConnectPort " +
                                                          std::to_string(judges.TlsPort()) + "\n" + c.settings);
        fixtures.push_back({c.name,
                            std::make_unique<ProxyProcess>(std::vector<std::string>{*program, "-d", "-c", config},
                                                           TinyproxyAddress, port, dir.Path() / (stem + ".log")),
                            {TinyproxyAddress, port, HttpAndHttps},
                            c.expected});
    }
    CheckFixtures(judges, fixtures);
}

TEST(RealProxies, SquidForwardedForAndVia) {
    const auto program = FindProgram("squid");
    if (!program) {
        GTEST_SKIP() << "squid is not installed (Debian package squid)";
    }
    Judges judges;
    ASSERT_TRUE(judges.Running());
    struct Case {
        const char* forwardedFor;
        const char* via;
        Expected expected;
    };
    const Case cases[] = {
        {"on", "on", {Outcome::Working, Anonymity::Transparent, "X-Forwarded-For", HttpAndHttps}},
        {"off", "off", {Outcome::Working, Anonymity::Anonymous, "X-Forwarded-For", HttpAndHttps}},
        {"delete", "on", {Outcome::Working, Anonymity::Anonymous, "Via", HttpAndHttps}},
        {"delete", "off", {Outcome::Working, Anonymity::Elite, "", HttpAndHttps}},
    };
    TempDir dir;
    std::vector<Fixture> fixtures;
    for (const auto& c : cases) {
        const std::uint16_t port = FreePort(SquidAddress);
        const auto own = dir.Path() / ("squid-" + std::to_string(port));
        std::filesystem::create_directory(own);
        std::filesystem::permissions(own, std::filesystem::perms::all);  // squid drops to its own user
        const auto config =
            dir.Write("squid-" + std::to_string(port) + ".conf",
                      "http_port " + std::string(SquidAddress) + ":" + std::to_string(port) +
                          "\ntcp_outgoing_address " + SquidAddress +
                          "\nhttp_access allow all\ncache deny all\ncache_mem 8 MB\n"
                          "access_log none\ncache_log " +
                          (own / "cache.log").string() + "\npid_filename " + (own / "squid.pid").string() +
                          "\ncoredump_dir " + own.string() + "\nshutdown_lifetime 0 seconds\nforwarded_for " +
                          c.forwardedFor + "\nvia " + c.via + "\n");
        fixtures.push_back({std::string("forwarded_for ") + c.forwardedFor + ", via " + c.via,
                            std::make_unique<ProxyProcess>(std::vector<std::string>{*program, "-N", "-f", config},
                                                           SquidAddress, port, own / "squid.out"),
                            {SquidAddress, port, HttpAndHttps},
                            c.expected});
    }
    CheckFixtures(judges, fixtures);
}

TEST(RealProxies, SocksServers) {
    const auto microsocks = FindProgram("microsocks");
    const auto dante = FindProgram("danted");
    if (!microsocks || !dante) {
        GTEST_SKIP() << "microsocks or danted is not installed (Debian packages microsocks, dante-server)";
    }
    Judges judges;
    ASSERT_TRUE(judges.Running());
    TempDir dir;
    std::vector<Fixture> fixtures;
    const std::uint16_t socksPort = FreePort(MicrosocksAddress);
    fixtures.push_back(
        {"microsocks",
         std::make_unique<ProxyProcess>(std::vector<std::string>{*microsocks, "-i", MicrosocksAddress, "-p",
                                                                 std::to_string(socksPort), "-b", MicrosocksAddress},
                                        MicrosocksAddress, socksPort, dir.Path() / "microsocks.log"),
         {MicrosocksAddress, socksPort, Bit(Protocol::Socks4) | Bit(Protocol::Socks5)},
         {Outcome::Working, Anonymity::Elite, "", Bit(Protocol::Socks5)}});
    const std::uint16_t dantePort = FreePort(DanteAddress);
    const auto danteConfig =
        dir.Write("danted.conf", "logoutput: " + (dir.Path() / "danted.log").string() + "\ninternal: " + DanteAddress +
                                     " port = " + std::to_string(dantePort) + "\nexternal: " + DanteAddress +
                                     "\nsocksmethod: none\nclientmethod: none\nuser.privileged: root\n"
                                     "user.unprivileged: nobody\nclient pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                                     "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n}\n");
    fixtures.push_back(
        {"dante",
         std::make_unique<ProxyProcess>(
             std::vector<std::string>{*dante, "-f", danteConfig.string(), "-p", (dir.Path() / "danted.pid").string()},
             DanteAddress, dantePort, dir.Path() / "danted.out"),
         {DanteAddress, dantePort, Bit(Protocol::Socks4) | Bit(Protocol::Socks5)},
         {Outcome::Working, Anonymity::Elite, "", Bit(Protocol::Socks4) | Bit(Protocol::Socks5)}});
    CheckFixtures(judges, fixtures);
}

}  // namespace
