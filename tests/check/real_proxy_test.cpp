// The checker against real proxy servers from Debian's packages (tinyproxy, squid, microsocks,
// dante), each on a loopback address and port of its own with a generated configuration, and
// our judge over http and https. The client leaves from 127.0.0.2, so our address and the
// proxies' exit addresses differ. A missing program skips its cases; CI installs them all.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <thread>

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
using CheckTest::HasIpv6Loopback;
using CheckTest::ProxyProcess;
using CheckTest::TempDir;

// Starts real proxy programs as child processes, each on its own loopback address with a
// configuration written into a temporary folder, and checks them with Check::RunChecks against
// judges started in this process. Each test builds Fixture values (a ProxyProcess, the target to
// check and the Expected verdict) and passes them to CheckFixtures, which waits for each process,
// checks all targets in one run and matches each result to its fixture. Judges holds a plain and a
// TLS JudgeServer and the options that point the checker at both. JudgeFront puts a forwarding
// server before a judge.
constexpr const char* ClientAddress = "127.0.0.2";
constexpr const char* TinyproxyAddress = "127.0.0.3";
constexpr const char* SquidAddress = "127.0.0.4";
constexpr const char* MicrosocksAddress = "127.0.0.5";
// dante listens only on an address an interface holds: loopback's own.
constexpr const char* DanteAddress = "127.0.0.1";

// The verdict a fixture must get. An empty header demands that no header gave the proxy away,
// which is how elite and refused cases are written; detail is compared only when it is non-null.
struct Expected {
    Outcome outcome;
    Anonymity anonymity;
    const char* header;  // the header that gave it away; nullptr: any proxy header
    // The protocols the result must report as usable, built from Bit values; 0 in the refused and
    // auth-required cases means none at all.
    Check::ProtocolSet protocols;
    const char* detail = nullptr;  // the reason given, when it matters
};

// Holds its ProxyProcess through unique_ptr, so a Fixture can only be moved; tests move them into
// the vector that CheckFixtures takes. name only labels failures, and target carries the host,
// port and protocols asked.
struct Fixture {
    std::string name;
    std::unique_ptr<ProxyProcess> process;
    Check::ProxyTarget target;
    Expected expected;
};

// Our judge over http and over https with a certificate made for the run, on 127.0.0.1 or ::1.
class Judges {
public:
    // m_plain is built from m_host in the initializer list; that works only because m_host is
    // declared before m_plain, and members are initialized in declaration order. Port 0 leaves the
    // choice of port to the server, read back through Port().
    explicit Judges(std::string host = "127.0.0.1") : m_host(std::move(host)), m_plain({m_host, 0, {}, {}, {}}) {
        const auto cert = m_dir.Path() / "cert.pem";
        const auto key = m_dir.Path() / "key.pem";
        // Makes a self-signed EC certificate whose subject and subjectAltName are the host's IP,
        // so a client given this same file as its CA can verify the TLS judge when reaching it by
        // address. The output is silenced.
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=" +
            m_host + " -addext subjectAltName=IP:" + m_host + " -keyout " + key.string() + " -out " + cert.string() +
            " >/dev/null 2>&1";
        // If openssl fails, m_tls stays null and Running() is false. Tests assert Running() before
        // they call TlsPort() or Options(), both of which dereference m_tls.
        if (std::system(command.c_str()) == 0) {
            m_tls = std::make_unique<Check::JudgeServer>(
                Check::JudgeServerOptions{m_host, 0, cert.string(), key.string(), {}});
        }
        // A self-signed certificate is its own authority, so the certificate file itself becomes
        // the CA the checker uses for the TLS judge.
        m_caFile = cert.string();
    }
    // Both judges must be up, since each test's options name both of them.
    [[nodiscard]] bool Running() const { return m_plain.Running() && m_tls && m_tls->Running(); }
    // Dereferences m_tls without a check; call only after Running() returned true.
    [[nodiscard]] std::uint16_t TlsPort() const { return m_tls->Port(); }
    [[nodiscard]] std::uint16_t PlainPort() const { return m_plain.Port(); }
    [[nodiscard]] Check::CheckOptions Options() const {
        Check::CheckOptions options;
        // The plain judge gets no CA; the TLS judge is verified against the certificate made in
        // the constructor.
        options.judges = {{m_plain.Url(), {}}, {m_tls->Url(), m_caFile}};
        // Every target and judge here is a loopback address, and the checker is told to accept
        // them.
        options.allowPrivate = true;
        // Over IPv6 there is only ::1 to leave from.
        options.bindAddress = m_host.find(':') == std::string::npos ? ClientAddress : "";
        // Short limits bound how long a proxy that hangs can hold up the whole run: 2 s to
        // connect, 4 s per check in all.
        options.connectTimeout = std::chrono::seconds(2);
        options.totalTimeout = std::chrono::seconds(4);
        return options;
    }

private:
    // Declared first, so it is destroyed last: the certificate and key files outlive both judges
    // that were handed their paths.
    TempDir m_dir;
    std::string m_host;
    Check::JudgeServer m_plain;
    std::unique_ptr<Check::JudgeServer> m_tls;
    std::string m_caFile;
};

// Starts every fixture's program at once, waits for all, checks them in one run, and compares.
void CheckFixtures(const Check::CheckOptions& options, std::vector<Fixture>& fixtures) {
    std::vector<Check::ProxyTarget> targets;
    for (auto& fixture : fixtures) {
        // WaitReady is called only here, after every fixture was built. A failed ASSERT returns
        // from this helper only; the fatal failure is still recorded for the calling test.
        ASSERT_TRUE(fixture.process->WaitReady()) << fixture.process->Describe();
        targets.push_back(fixture.target);
    }
    std::vector<Check::CheckResult> results;
    // Nothing sets stop, so the run goes on until every target has a result.
    std::atomic<bool> stop{false};
    const auto summary = Check::RunChecks(
        options, targets, [&](Check::CheckResult result) { results.push_back(std::move(result)); }, stop);
    // An empty error means the run as a whole succeeded; a non-empty one would mean no per-proxy
    // verdicts to compare.
    ASSERT_EQ(summary.error, "");
    // One result per target; with a count mismatch the lookups below would be meaningless.
    ASSERT_EQ(results.size(), fixtures.size());
    for (const auto& fixture : fixtures) {
        const auto result = std::find_if(results.begin(), results.end(), [&](const auto& r) {
            return r.host == fixture.target.host && r.port == fixture.target.port;
        });
        ASSERT_NE(result, results.end());
        // Every failed expectation below then carries the actual verdict, the header that decided
        // it and what the process's Describe() reports.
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
        if (fixture.expected.detail != nullptr) {
            EXPECT_EQ(result->detail, fixture.expected.detail);
        }
        // Each configuration makes the proxy leave from the address it listens on (Bind,
        // tcp_outgoing_address, -b, external), so the exit address a judge sees equals the
        // target's host.
        if (fixture.expected.outcome == Outcome::Working) {
            EXPECT_EQ(result->exitAddress, fixture.target.host);
            EXPECT_GT(result->timings.totalMs, 0);
        }
    }
}

// The protocols asked of and expected from each HTTP proxy unless a case says otherwise.
constexpr Check::ProtocolSet HttpAndHttps = Bit(Protocol::Http) | Bit(Protocol::Https);

// A tinyproxy on host with `settings` beside the usual ones; it opens tunnels to connectPort only.
Fixture Tinyproxy(const std::string& program, const TempDir& dir, const std::string& host, std::uint16_t connectPort,
                  const std::string& name, const std::string& settings, const Expected& expected,
                  Check::ProtocolSet asked = HttpAndHttps) {
    // The port is put into the file stem, so several instances in one folder get their own
    // configuration and log files.
    const std::uint16_t port = FreePort(host);
    const std::string stem = "tinyproxy-" + std::to_string(port);
    // Bind is written only for IPv4 hosts; an IPv6 instance gets Listen alone.
    const bool v6 = host.find(':') != std::string::npos;
    // ConnectPort limits CONNECT tunnels to the one given port, normally the TLS judge's. The
    // case's settings come last, after the fixed lines.
    const auto config =
        dir.Write(stem + ".conf", "Port " + std::to_string(port) + "\nListen " + host + (v6 ? "" : "\nBind " + host) +
                                      "\nTimeout 10\nMaxClients 50\nLogLevel Error\nConnectPort " +
                                      std::to_string(connectPort) + "\n" + settings);
    // The target asks for `asked`, so a case can narrow the protocols checked, as the ConnectPort
    // case below does.
    return {name,
            std::make_unique<ProxyProcess>(std::vector<std::string>{program, "-d", "-c", config}, host, port,
                                           dir.Path() / (stem + ".log")),
            {host, port, asked},
            expected};
}

// A squid on 127.0.0.4 with its forwarded_for and via settings.
Fixture Squid(const std::string& program, const TempDir& dir, const std::string& forwardedFor, const std::string& via,
              const Expected& expected, Check::ProtocolSet asked = HttpAndHttps) {
    // Each instance gets a folder named after its port for its cache log, pid file and core dumps,
    // so several squids run side by side without sharing files.
    const std::uint16_t port = FreePort(SquidAddress);
    const auto own = dir.Path() / ("squid-" + std::to_string(port));
    std::filesystem::create_directory(own);
    std::filesystem::permissions(own, std::filesystem::perms::all);  // squid drops to its own user
    // squid listens on and leaves from SquidAddress, so the judge sees that address as the exit.
    // cache deny all sends every request on to the judge, and shutdown_lifetime 0 seconds lets it
    // stop without waiting.
    const auto config = dir.Write(
        "squid-" + std::to_string(port) + ".conf",
        "http_port " + std::string(SquidAddress) + ":" + std::to_string(port) + "\ntcp_outgoing_address " +
            SquidAddress +
            "\nhttp_access allow all\ncache deny all\ncache_mem 8 MB\n"
            "access_log none\ncache_log " +
            (own / "cache.log").string() + "\npid_filename " + (own / "squid.pid").string() + "\ncoredump_dir " +
            own.string() + "\nshutdown_lifetime 0 seconds\nforwarded_for " + forwardedFor + "\nvia " + via + "\n");
    // The name is built from the two settings, so a failure trace tells which combination went
    // wrong.
    return {"forwarded_for " + forwardedFor + ", via " + via,
            std::make_unique<ProxyProcess>(std::vector<std::string>{program, "-N", "-f", config}, SquidAddress, port,
                                           own / "squid.out"),
            {SquidAddress, port, asked},
            expected};
}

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
    // Each case pairs tinyproxy settings with a verdict. Default tinyproxy is caught by its Via
    // header; with Via off, nothing gives it away (elite); an X-Tinyproxy header or an added
    // X-Forwarded-For holding the client's address makes it transparent. Basic auth leaves no
    // protocol usable and no class.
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
    // All instances share TinyproxyAddress and differ only in port.
    for (const auto& c : cases) {
        fixtures.push_back(
            Tinyproxy(*program, dir, TinyproxyAddress, judges.TlsPort(), c.name, c.settings, c.expected));
    }
    // A CONNECT to a port it does not tunnel to is answered 403: the proxy refused, nothing was cut.
    fixtures.push_back(Tinyproxy(
        *program, dir, TinyproxyAddress, judges.TlsPort() == 1 ? 2 : 1, "ConnectPort elsewhere", "",
        {Outcome::Refused, Anonymity::Unknown, "", 0, "refused by the proxy (HTTP 403)"}, Bit(Protocol::Https)));
    CheckFixtures(judges.Options(), fixtures);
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
    // forwarded_for on reveals the client (transparent); off still sends an X-Forwarded-For that
    // the checker counts as anonymous; delete with via on is betrayed by Via; delete with via off
    // leaves no trace (elite).
    const Case cases[] = {
        {"on", "on", {Outcome::Working, Anonymity::Transparent, "X-Forwarded-For", HttpAndHttps}},
        {"off", "off", {Outcome::Working, Anonymity::Anonymous, "X-Forwarded-For", HttpAndHttps}},
        {"delete", "on", {Outcome::Working, Anonymity::Anonymous, "Via", HttpAndHttps}},
        {"delete", "off", {Outcome::Working, Anonymity::Elite, "", HttpAndHttps}},
    };
    TempDir dir;
    std::vector<Fixture> fixtures;
    for (const auto& c : cases) {
        fixtures.push_back(Squid(*program, dir, c.forwardedFor, c.via, c.expected));
    }
    CheckFixtures(judges.Options(), fixtures);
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
    // -i sets the listening address and -b the outgoing one, both MicrosocksAddress, so the judge
    // sees the proxy's own address as the exit.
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
    CheckFixtures(judges.Options(), fixtures);
}

TEST(RealProxies, OverIpv6) {
    if (!HasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address ::1";
    }
    const auto tinyproxy = FindProgram("tinyproxy");
    const auto microsocks = FindProgram("microsocks");
    if (!tinyproxy || !microsocks) {
        GTEST_SKIP() << "tinyproxy or microsocks is not installed (Debian packages tinyproxy, microsocks)";
    }
    // With an IPv6 host, Options() sets no bind address, so direct and proxied requests all come
    // from ::1.
    Judges judges("::1");
    ASSERT_TRUE(judges.Running());
    TempDir dir;
    std::vector<Fixture> fixtures;
    // Client, proxies and judge all are ::1, so the judge sees our own address: transparent by origin.
    fixtures.push_back(Tinyproxy(*tinyproxy, dir, "::1", judges.TlsPort(), "tinyproxy", "DisableViaHeader Yes\n",
                                 {Outcome::Working, Anonymity::Transparent, "origin", HttpAndHttps}));
    // No -b here: microsocks leaves from whatever source the system picks, which on this loopback
    // is ::1 too.
    const std::uint16_t socksPort = FreePort("::1");
    fixtures.push_back({"microsocks",
                        std::make_unique<ProxyProcess>(
                            std::vector<std::string>{*microsocks, "-i", "::1", "-p", std::to_string(socksPort)}, "::1",
                            socksPort, dir.Path() / "microsocks.log"),
                        {"::1", socksPort, Bit(Protocol::Socks5)},
                        {Outcome::Working, Anonymity::Transparent, "origin", Bit(Protocol::Socks5)}});
    CheckFixtures(judges.Options(), fixtures);
}

// Our judge reached by name over both families: a direct request of ours may reach it over IPv6
// while a proxy reaches it over IPv4, and a transparent proxy then names our IPv4 address.
TEST(RealProxies, OurAddressOfEitherFamilyGivesATransparentProxyAway) {
    if (!HasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address ::1";
    }
    const auto program = FindProgram("tinyproxy");
    if (!program) {
        GTEST_SKIP() << "tinyproxy is not installed (Debian package tinyproxy)";
    }
    // libcurl resolves "localhost" to 127.0.0.1 and ::1 by itself; a judge listens on each.
    std::unique_ptr<Check::JudgeServer> v4;
    std::unique_ptr<Check::JudgeServer> v6;
    // The IPv6 judge must take the port the IPv4 one was given, so that one localhost URL reaches
    // both; if that port is taken on ::1, a new pair is made, at most 20 times. Reassigning a
    // pointer destroys the previous server.
    for (int attempt = 0; attempt < 20 && !(v6 && v6->Running()); ++attempt) {
        v4 = std::make_unique<Check::JudgeServer>(Check::JudgeServerOptions{"127.0.0.1", 0, {}, {}, {}});
        v6 = std::make_unique<Check::JudgeServer>(Check::JudgeServerOptions{"::1", v4->Port(), {}, {}, {}});
    }
    ASSERT_TRUE(v4->Running() && v6->Running());
    const std::uint16_t judgePort = v4->Port();
    TempDir dir;
    std::vector<Fixture> fixtures;
    fixtures.push_back(Tinyproxy(*program, dir, TinyproxyAddress, 1, "names 127.0.0.1",
                                 "DisableViaHeader Yes\nAddHeader \"X-Forwarded-For\" \"127.0.0.1\"\n",
                                 {Outcome::Working, Anonymity::Transparent, "X-Forwarded-For", Bit(Protocol::Http)},
                                 Bit(Protocol::Http)));
    Check::CheckOptions options;
    options.judges = {{"http://localhost:" + std::to_string(judgePort) + "/", {}}};
    options.allowPrivate = true;
    options.connectTimeout = std::chrono::seconds(2);
    options.totalTimeout = std::chrono::seconds(4);
    // Our first request to the judge goes over IPv6: its IPv4 side refuses until one has.
    bool reachedOverV6 = false;
    options.redirect = [&reachedOverV6, judgePort](sockaddr_storage& address, socklen_t&) {
        if (address.ss_family == AF_INET6) {
            reachedOverV6 = reachedOverV6 || ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port) == judgePort;
            return true;
        }
        const auto& v4Address = reinterpret_cast<sockaddr_in&>(address);
        return reachedOverV6 || ntohs(v4Address.sin_port) != judgePort ||
               ntohl(v4Address.sin_addr.s_addr) != INADDR_LOOPBACK;
    };
    CheckFixtures(options, fixtures);
    // Shows that the direct request did go over IPv6, so the transparent verdict came from knowing
    // the IPv4 address as well.
    EXPECT_TRUE(reachedOverV6);
}

// A front before a judge, as a load balancer does it: it appends the peer to X-Forwarded-For and
// sets X-Real-IP (and its HTTP client adds headers of its own) before it asks the judge.
class JudgeFront {
public:
    JudgeFront(const std::string& host, std::uint16_t judgePort) {
        // Handles every GET path. A new client per request sends it on to the judge on 127.0.0.1.
        m_server.Get(".*", [judgePort](const httplib::Request& request, httplib::Response& response) {
            httplib::Headers headers;
            for (const auto& [name, value] : request.headers) {
                // cpp-httplib puts the peer's and local address and port into request.headers as
                // REMOTE_ADDR, REMOTE_PORT, LOCAL_ADDR and LOCAL_PORT; they are dropped with the
                // two forwarding headers, which are rebuilt below.
                if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT" &&
                    name != "X-Forwarded-For" && name != "X-Real-IP") {
                    headers.emplace(name, value);
                }
            }
            const std::string chain = request.get_header_value("X-Forwarded-For");
            headers.emplace("X-Forwarded-For",
                            chain.empty() ? request.remote_addr : chain + ", " + request.remote_addr);
            headers.emplace("X-Real-IP", request.remote_addr);
            httplib::Client judge("127.0.0.1", judgePort);
            judge.set_connection_timeout(std::chrono::seconds(2));
            judge.set_read_timeout(std::chrono::seconds(2));
            const auto answer = judge.Get(request.target, headers);
            // A judge that does not answer within the 2 s limits turns into a 502 for the caller.
            if (!answer) {
                response.status = 502;
                return;
            }
            // Only status, body and Content-Type go back; other judge response headers are not
            // copied.
            response.status = answer->status;
            response.set_content(answer->body, answer->get_header_value("Content-Type"));
        });
        // bind_to_any_port returns the chosen port, or -1 when it cannot bind, in which case no
        // thread is started and Running() is false.
        m_port = m_server.bind_to_any_port(host);
        if (m_port > 0) {
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
            for (int i = 0; i < 2000 && !m_server.is_running(); ++i) {  // a stop() before it runs is lost
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // The URL is built even when binding failed; callers check Running() before using it.
        m_url = "http://" + host + ":" + std::to_string(m_port) + "/";
    }
    JudgeFront(const JudgeFront&) = delete;
    JudgeFront& operator=(const JudgeFront&) = delete;
    // stop() then join(): the serving thread leaves listen_after_bind once stopped. The wait in
    // the constructor makes sure stop() comes after the server runs.
    ~JudgeFront() {
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    [[nodiscard]] bool Running() const { return m_port > 0; }
    [[nodiscard]] const std::string& Url() const { return m_url; }

private:
    httplib::Server m_server;
    // Stays -1 until binding succeeds.
    int m_port = -1;
    std::string m_url;
    std::thread m_thread;
};

// The same proxies judged straight and through a judge's front come out the same: what the front
// adds is the judge's, and the exit address is the hop the front saw.
TEST(RealProxies, AJudgesFrontChangesNoVerdict) {
    const auto squid = FindProgram("squid");
    const auto tinyproxy = FindProgram("tinyproxy");
    if (!squid || !tinyproxy) {
        GTEST_SKIP() << "squid or tinyproxy is not installed (Debian packages squid, tinyproxy)";
    }
    Judges judges;
    ASSERT_TRUE(judges.Running());
    JudgeFront front("127.0.0.9", judges.PlainPort());
    ASSERT_TRUE(front.Running());
    // Only http is asked, since the front stands before the plain judge alone.
    const auto http = Bit(Protocol::Http);
    TempDir dir;
    std::vector<Fixture> fixtures;
    fixtures.push_back(
        Squid(*squid, dir, "on", "off", {Outcome::Working, Anonymity::Transparent, "X-Forwarded-For", http}, http));
    fixtures.push_back(
        Squid(*squid, dir, "off", "off", {Outcome::Working, Anonymity::Anonymous, "X-Forwarded-For", http}, http));
    fixtures.push_back(Squid(*squid, dir, "delete", "on", {Outcome::Working, Anonymity::Anonymous, "Via", http}, http));
    fixtures.push_back(Squid(*squid, dir, "delete", "off", {Outcome::Working, Anonymity::Elite, "", http}, http));
    fixtures.push_back(Tinyproxy(*tinyproxy, dir, TinyproxyAddress, 1, "tinyproxy elite", "DisableViaHeader Yes\n",
                                 {Outcome::Working, Anonymity::Elite, "", http}, http));
    // The same running processes are checked twice; only the judge URL differs, so any difference
    // in verdict comes from the front.
    for (const bool throughFront : {false, true}) {
        SCOPED_TRACE(throughFront ? "through the front" : "straight");
        auto options = judges.Options();
        // Options() lists the plain judge first, so front() is its URL; each pass checks against a
        // single judge.
        options.judges = {{throughFront ? front.Url() : options.judges.front().url, {}}};
        CheckFixtures(options, fixtures);
    }
}

}  // namespace
