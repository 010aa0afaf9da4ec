// The readers of the checker: judge answers, anonymity, the geolocation ranges, proxy lists and
// the address ranges the checker stays out of.
#include <gtest/gtest.h>

#include "check/geo_table.h"
#include "check/judge_answer.h"
#include "check/judges.h"
#include "check/proxy_list.h"
#include "proxy_process.h"

namespace {

using Check::Anonymity;
using Check::EchoVerdict;

// A 32-character token that goes in both the query string and the X-Harvora-Token header of the
// requests these tests describe.
const std::string Token = "0123456789abcdef0123456789abcdef";

std::vector<std::pair<std::string, std::string>> TokenHeaders() {
    return {{"Host", "judge"}, {"X-Harvora-Token", Token}};
}

// WriteJudgeAnswer produces the signed body that ReadJudgeAnswer parses back. The test then shows
// which change yields which verdict.
TEST(JudgeAnswer, OurSignedAnswerReadsBackAndCatchesEveryChange) {
    const std::string answer = Check::WriteJudgeAnswer("203.0.113.7", "/?harvora_token=" + Token, TokenHeaders());
    const auto echo = Check::ReadJudgeAnswer(answer);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->remoteAddress, "203.0.113.7");
    EXPECT_TRUE(echo->digestPresent && echo->digestMatches);
    EXPECT_EQ(Check::JudgeVerdict(echo, Token), EchoVerdict::Echoed);
    // The body is untouched, so the digest still matches. Only the expected token differs in its
    // first four characters, which gives TokenMissing instead of BodyChanged.
    EXPECT_EQ(Check::JudgeVerdict(echo, "ffff" + Token.substr(4)), EchoVerdict::TokenMissing);

    std::string changed = answer;
    changed[changed.find("203")] = '1';
    EXPECT_EQ(Check::JudgeVerdict(Check::ReadJudgeAnswer(changed), Token), EchoVerdict::BodyChanged);
    // Bytes appended after the signed answer stop it reading as an echo at all, so the verdict is
    // NotAnEcho and not BodyChanged.
    EXPECT_EQ(Check::JudgeVerdict(Check::ReadJudgeAnswer(answer + "<script>ad()</script>"), Token),
              EchoVerdict::NotAnEcho);
    // Header bytes that are not UTF-8 are replaced when written, and the digest still holds.
    const auto odd = Check::ReadJudgeAnswer(Check::WriteJudgeAnswer("1.2.3.4", "/?harvora_token=" + Token,
                                                                    {{"X-Harvora-Token", Token}, {"B", "\xff\xfe"}}));
    EXPECT_TRUE(odd && odd->digestMatches);
}

// Bodies in the shapes other judges use, a JSON object and an environment listing, alongside
// bodies that must not parse.
TEST(JudgeAnswer, OtherJudgesShapes) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<EchoVerdict> verdict;  // nullopt: not read at all
        const char* remote;
    };
    const Case cases[] = {
        {"json object headers",
         R"({"origin": "198.51.100.1, 10.0.0.1", "url": "http://j/get?harvora_token=)" + Token +
             R"(", "headers": {"X-Harvora-Token": ")" + Token + R"("}})",
         EchoVerdict::Echoed, "198.51.100.1, 10.0.0.1"},
        {"environment listing",
         "<pre>REMOTE_ADDR = 198.51.100.2\nREQUEST_URI = /azenv.php?harvora_token=" + Token +
             "\nHTTP_X_HARVORA_TOKEN = " + Token + "\nHTTP_VIA = 1.1 x\n</pre>",
         EchoVerdict::Echoed, "198.51.100.2"},
        {"listing without our header", "REMOTE_ADDR = 198.51.100.2\nREQUEST_URI = /?harvora_token=" + Token + "\n",
         EchoVerdict::TokenMissing, "198.51.100.2"},
        {"token cut short",
         "REMOTE_ADDR = 1.1.1.1\nREQUEST_URI = /?harvora_token=" + Token.substr(0, 10) +
             "\nHTTP_X_HARVORA_TOKEN = " + Token + "\n",
         EchoVerdict::TokenMissing, "1.1.1.1"},
        {"html page", "<html><body>hello</body></html>", std::nullopt, ""},
        {"json without origin", R"({"headers": {}})", std::nullopt, ""},
        {"empty", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto echo = Check::ReadJudgeAnswer(c.body);
        // Parsing must succeed exactly for the cases that expect a verdict.
        ASSERT_EQ(echo.has_value(), c.verdict.has_value());
        if (echo) {
            EXPECT_EQ(echo->remoteAddress, c.remote);
            EXPECT_EQ(Check::JudgeVerdict(echo, Token), *c.verdict);
        } else {
            // JudgeVerdict takes the empty optional directly and answers NotAnEcho.
            EXPECT_EQ(Check::JudgeVerdict(echo, Token), EchoVerdict::NotAnEcho);
        }
    }
}

// Each case sets an origin and headers and expects both a class and the name of the header that
// decided it.
TEST(JudgeAnswer, AnonymityClassesAndTheHeaderThatDecided) {
    struct Case {
        const char* name;
        std::string origin;
        std::vector<std::pair<std::string, std::string>> headers;
        Anonymity anonymity;
        const char* header;
    };
    // One own address per family, so both IPv4 and IPv6 matching are exercised.
    const std::vector<std::string> own = {"192.0.2.10", "2001:db8::10"};
    const Case cases[] = {
        {"nothing added", "198.51.100.5", {{"Accept", "*/*"}}, Anonymity::Elite, ""},
        {"our token is no proxy header", "198.51.100.5", {{"X-Harvora-Token", Token}}, Anonymity::Elite, ""},
        {"via", "198.51.100.5", {{"Via", "1.1 squid"}}, Anonymity::Anonymous, "Via"},
        {"forwarded-for without us",
         "198.51.100.5",
         {{"X-Forwarded-For", "unknown"}},
         Anonymity::Anonymous,
         "X-Forwarded-For"},
        {"a name holding proxy",
         "198.51.100.5",
         {{"X-BlueCoat-Proxy-Id", "7"}},
         Anonymity::Anonymous,
         "X-BlueCoat-Proxy-Id"},
        {"our v4 address",
         "198.51.100.5",
         {{"Via", "1.1 x"}, {"X-Real-IP", "192.0.2.10"}},
         Anonymity::Transparent,
         "X-Real-IP"},
        {"our v6 address in Forwarded",
         "198.51.100.5",
         {{"Forwarded", "for=\"[2001:db8::10]\""}},
         Anonymity::Transparent,
         "Forwarded"},
        {"X-Forwarded", "198.51.100.5", {{"X-Forwarded", "for=unknown"}}, Anonymity::Anonymous, "X-Forwarded"},
        {"Forwarded-For", "198.51.100.5", {{"Forwarded-For", "unknown"}}, Anonymity::Anonymous, "Forwarded-For"},
        {"X-Cluster-Client-IP",
         "198.51.100.5",
         {{"X-Cluster-Client-IP", "10.1.2.3"}},
         Anonymity::Anonymous,
         "X-Cluster-Client-IP"},
        {"origin is us", "192.0.2.10", {}, Anonymity::Transparent, "origin"},
        {"a longer address holding ours", "198.51.100.5", {{"X-Client", "192.0.2.101"}}, Anonymity::Elite, ""},
        {"a judge on one of our addresses", "198.51.100.5", {{"Host", "192.0.2.10:8080"}}, Anonymity::Elite, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Check::JudgeEcho echo;
        echo.remoteAddress = c.origin;
        echo.headers = c.headers;
        // The body is empty here and no front is given, so the finding rests only on the origin
        // and the headers.
        const auto finding = Check::JudgeAnonymity(echo, "", own);
        EXPECT_EQ(finding.anonymity, c.anonymity);
        EXPECT_EQ(finding.header, c.header);
    }
    // A judge line "HTTP_ = <our address>" reads as a header without a name: still transparent,
    // blamed on the body that holds it, never on a header with no name.
    const std::string body = "<pre>\nREMOTE_ADDR = 198.51.100.5\nHTTP_ = 192.0.2.10\n</pre>";
    const auto echo = Check::ReadJudgeAnswer(body);
    ASSERT_TRUE(echo);
    // The body is passed this time, so the finding can name "body" when the offending line parses
    // to an empty header name.
    const auto finding = Check::JudgeAnonymity(*echo, body, own);
    EXPECT_EQ(finding.anonymity, Anonymity::Transparent);
    EXPECT_EQ(finding.header, "body");
}

// A judge behind a front (CDN, load balancer, reverse proxy): what the front adds to every request
// shows in our direct request's echo, and never counts against a proxy.
TEST(JudgeAnswer, WhatAFrontAddsIsTheJudgesOwn) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::string directOrigin;  // our own request, straight to the judge
        Headers directHeaders;
        std::string origin;  // a request through a proxy whose exit is 198.51.100.5
        Headers headers;
        Anonymity anonymity;
        const char* header;
    };
    const std::string exit = "198.51.100.5";
    // Our judge behind a front sees the front (203.0.113.9); the front names the client.
    const Headers frontOfOurs = {{"X-Forwarded-For", "192.0.2.10"}, {"X-Real-IP", "192.0.2.10"}};
    const Case cases[] = {
        {"no front, elite", "192.0.2.10", {}, exit, {}, Anonymity::Elite, ""},
        {"no front, transparent",
         "192.0.2.10",
         {},
         exit,
         {{"X-Forwarded-For", "192.0.2.10"}},
         Anonymity::Transparent,
         "X-Forwarded-For"},
        {"our judge behind a front, elite",
         "203.0.113.9",
         frontOfOurs,
         "203.0.113.9",
         {{"X-Forwarded-For", exit}, {"X-Real-IP", exit}},
         Anonymity::Elite,
         ""},
        {"our judge behind a front, anonymous",
         "203.0.113.9",
         frontOfOurs,
         "203.0.113.9",
         {{"X-Forwarded-For", "unknown, " + exit}, {"X-Real-IP", exit}},
         Anonymity::Anonymous,
         "X-Forwarded-For"},
        {"our judge behind a front, Via",
         "203.0.113.9",
         frontOfOurs,
         "203.0.113.9",
         {{"X-Forwarded-For", exit}, {"Via", "1.1 squid"}},
         Anonymity::Anonymous,
         "Via"},
        {"our judge behind a front, transparent",
         "203.0.113.9",
         frontOfOurs,
         "203.0.113.9",
         {{"X-Forwarded-For", "192.0.2.10, " + exit}, {"X-Real-IP", exit}},
         Anonymity::Transparent,
         "X-Forwarded-For"},
        {"an echo judge that takes its origin from the front, elite",
         "192.0.2.10",
         {{"X-Forwarded-For", "192.0.2.10"}, {"X-Forwarded-Proto", "http"}},
         exit,
         {{"X-Forwarded-For", exit}, {"X-Forwarded-Proto", "http"}},
         Anonymity::Elite,
         ""},
        {"an echo judge that takes its origin from the front, transparent",
         "192.0.2.10",
         {{"X-Forwarded-For", "192.0.2.10"}},
         "192.0.2.10, " + exit,
         {{"X-Forwarded-For", "192.0.2.10, " + exit}},
         Anonymity::Transparent,
         "origin"},
        {"two fronts, elite",
         "192.0.2.10, 203.0.113.9",
         {{"X-Forwarded-For", "192.0.2.10, 203.0.113.9"}},
         exit + ", 203.0.113.9",
         {{"X-Forwarded-For", exit + ", 203.0.113.9"}},
         Anonymity::Elite,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Check::JudgeEcho direct;
        direct.remoteAddress = c.directOrigin;
        direct.headers = c.directHeaders;
        direct.headers.emplace_back("Host", "judge.example");
        direct.headers.emplace_back("X-Harvora-Token", Token);
        const auto front = Check::ReadJudgeFront(direct);
        EXPECT_EQ(front.ownAddresses, std::vector<std::string>{"192.0.2.10"});
        Check::JudgeEcho echo;
        echo.remoteAddress = c.origin;
        echo.headers = c.headers;
        echo.headers.emplace_back("Host", "judge.example");
        const auto finding = Check::JudgeAnonymity(echo, "", front.ownAddresses, front);
        EXPECT_EQ(finding.anonymity, c.anonymity);
        EXPECT_EQ(finding.header, c.header);
        EXPECT_EQ(Check::ExitAddress(echo, front), exit);
    }
}

TEST(JudgeAnswer, OnlyAPrivateProxySeesOurPrivateAddresses) {
    // Loopback addresses of ours stay: only a judge on this machine tells them (tests, the demo).
    const std::vector<std::string> own = {"93.184.216.34", "172.17.0.1", "fd00::5", "fe80::1", "10.0.0.7", "127.0.0.2"};
    struct Case {
        const char* proxy;
        std::vector<std::string> seen;
    };
    // A public proxy, of either family, is expected to see only our public and loopback addresses.
    // A private, loopback or unique-local proxy is expected to see the whole list, link-local
    // included.
    const Case cases[] = {
        {"8.8.4.4", {"93.184.216.34", "127.0.0.2"}},
        {"2a00:1450::1", {"93.184.216.34", "127.0.0.2"}},
        {"10.0.0.1", own},
        {"127.0.0.3", own},
        {"fd00::1", own},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Check::OwnAddressesSeenBy(c.proxy, own), c.seen) << c.proxy;
    }
    // A public proxy that passes on a Docker bridge address of ours has not shown us.
    Check::JudgeEcho echo;
    echo.remoteAddress = "8.8.4.4";
    echo.headers = {{"X-Forwarded-For", "172.17.0.1"}};
    EXPECT_EQ(Check::JudgeAnonymity(echo, "", Check::OwnAddressesSeenBy("8.8.4.4", own)).anonymity,
              Anonymity::Anonymous);
}

TEST(GeoTable, RangesOfBothFamilies) {
    Check::GeoTable table;
    table.AddV4Text(
        "# comment\n16777216,16777471,AU\n3221225984,3221226239,??\n134744064,134744319,US\nbad line\n"
        "5,4,ZZ\n");
    table.AddV6Text("2001:4:112::,2001:4:112:ffff:ffff:ffff:ffff:ffff,US\n2001:db8::,zzzz,XX\n");
    table.Finish();
    // The three bad lines are "bad line", "5,4,ZZ" (start above end) and the IPv6 line with
    // "zzzz". The "#" line is not counted.
    EXPECT_EQ(table.BadLines(), 3u);
    struct Case {
        const char* address;
        const char* country;
    };
    const Case cases[] = {
        {"1.0.0.0", "AU"}, {"1.0.0.255", "AU"},     {"1.0.1.0", ""},      {"8.8.8.8", "US"}, {"192.0.2.1", ""},
        {"0.0.0.0", ""},   {"2001:4:112::1", "US"}, {"2001:4:113::", ""}, {"not an ip", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.Country(c.address), c.country) << c.address;
    }
}

TEST(GeoTable, MissingFileMeansNoCountryWithANote) {
    // The v4 file is missing and no v6 path is given. Load still returns an empty table, and its
    // one note names the package that ships the data.
    const auto table = Check::GeoTable::Load("/nonexistent/geoip", "");
    EXPECT_TRUE(table.Empty());
    ASSERT_EQ(table.Notes().size(), 1u);
    EXPECT_NE(table.Notes()[0].find("tor-geoipdb"), std::string::npos);
    EXPECT_EQ(table.Country("8.8.8.8"), "");
}

// The files are read in pieces: a line cut between two pieces, and a last line without its line
// end, must come out as every other line does.
TEST(GeoTable, FilesLongerThanOneReadPieceLoadWhole) {
    constexpr std::uint32_t Ranges = 40000;  // about 1 MB of text: several pieces
    constexpr const char* Countries[] = {"AU", "DE", "JP"};
    std::string v4;
    for (std::uint32_t i = 0; i < Ranges; ++i) {
        const std::uint32_t lo = 16777216 + i * 256;
        v4 += std::to_string(lo) + "," + std::to_string(lo + 255) + "," + Countries[i % 3] + "\n";
    }
    // Dropping the final newline leaves the last line without its line end.
    v4.pop_back();
    const CheckTest::TempDir dir;
    const auto table = Check::GeoTable::Load(
        dir.Write("geoip", v4), dir.Write("geoip6", "2001:4:112::,2001:4:112:ffff:ffff:ffff:ffff:ffff,US"));
    EXPECT_TRUE(table.Notes().empty());
    EXPECT_EQ(table.BadLines(), 0u);
    for (std::uint32_t i = 0; i < Ranges; ++i) {
        const std::uint32_t address = 16777216 + i * 256 + 7;
        const std::string text = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
                                 std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
        ASSERT_EQ(table.Country(text), Countries[i % 3]) << text;
    }
    EXPECT_EQ(table.Country("2001:4:112::1"), "US");
}

TEST(ProxyList, AnyTextHoldingAddresses) {
    Check::ProxyListReader reader;
    // Fed in pieces that cut lines, as a pipe delivers them.
    const std::string text =
        "# saved list\r\n1.2.3.4:8080\r\n5.6.7.8:3128 # comment\nsocks5://9.9.9.9:1080\n"
        "[2001:db8::1]:80\nhttp://1.2.3.4:8080\n1.2.3.4:0\n1.2.3.4:65536\n1.2.3.4:80x\n"
        "999.1.1.1:80\nhello\n\n\t10.0.0.1:1\n" +
        std::string(Check::MaxProxyLineBytes + 10, 'x') + "\n11.0.0.1:2";
    // Seven-byte pieces split lines, CRLF pairs and the long line across Add calls.
    for (std::size_t at = 0; at < text.size(); at += 7) {
        reader.Add(std::string_view(text).substr(at, 7));
    }
    const auto list = reader.Finish();
    std::vector<std::string> got;
    for (const auto& target : list.targets) {
        got.push_back(target.host + " " + std::to_string(target.port) + " " + Check::ProtocolNames(target.protocols));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1.2.3.4 8080 ", "5.6.7.8 3128 ", "9.9.9.9 1080 socks5", "2001:db8::1 80 ",
                                             "10.0.0.1 1 ", "11.0.0.1 2 "}));
    EXPECT_EQ(list.repeats, 1u);
    EXPECT_EQ(list.badPorts, 3u);
    EXPECT_EQ(list.notAddresses, 3u);
}

TEST(ProxyList, AddressRangesTheCheckerStaysOutOf) {
    using Kind = Check::AddressKind;
    struct Case {
        const char* address;
        Kind kind;
    };
    const Case cases[] = {
        {"8.8.8.8", Kind::Public},
        {"10.1.2.3", Kind::Private},
        {"172.16.0.1", Kind::Private},
        {"172.32.0.1", Kind::Public},
        {"192.168.1.1", Kind::Private},
        {"100.64.0.1", Kind::Private},
        {"127.0.0.2", Kind::Loopback},
        {"169.254.1.1", Kind::LinkLocal},
        {"224.0.0.1", Kind::Multicast},
        {"0.1.2.3", Kind::Reserved},
        {"240.0.0.1", Kind::Reserved},
        {"255.255.255.255", Kind::Reserved},
        {"203.0.113.9", Kind::Reserved},
        {"::1", Kind::Loopback},
        {"::", Kind::Reserved},
        {"fe80::1", Kind::LinkLocal},
        {"fd00::1", Kind::Private},
        {"ff02::1", Kind::Multicast},
        {"::ffff:192.168.0.1", Kind::Private},
        {"2001:db8::1", Kind::Reserved},
        {"2a00:1450::1", Kind::Public},
        {"example.com", Kind::NotAnAddress},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Check::ClassifyAddress(c.address), c.kind) << c.address;
    }
}

TEST(Judges, TomlListAndBadEntries) {
    const auto list = Check::ParseJudges(R"(
[[judge]]
url = "http://judge.example:8080/"
[[judge]]
url = "https://judge.example/env"
ca = "/etc/judge-ca.pem"
max_checks = 8
[[judge]]
url = "ftp://nope/"
[[judge]]
url = "http://bad url/"
[[judge]]
url = "http://judge.example:8081/"
max_checks = 0
)",
                                         "judges.toml");
    // Of five entries only the first two remain: the ftp scheme, the URL with a space and
    // max_checks = 0 are all dropped, and the error names the file.
    ASSERT_EQ(list.judges.size(), 2u);
    EXPECT_TRUE(list.judges[1].Https());
    EXPECT_EQ(list.judges[1].caFile, "/etc/judge-ca.pem");
    // The listed judges are public services: each takes a capped share of the checks.
    EXPECT_EQ(list.judges[0].maxChecks, Check::PublicJudgeChecks);
    // An explicit max_checks is kept as written.
    EXPECT_EQ(list.judges[1].maxChecks, 8u);
    EXPECT_NE(list.error.find("judges.toml"), std::string::npos);
    // An unclosed table header is a syntax error, and a file with no judge tables is an error as
    // well.
    EXPECT_FALSE(Check::ParseJudges("[[judge]\nurl=", "x").error.empty());
    EXPECT_FALSE(Check::ParseJudges("title = 'no judges'", "x").error.empty());
}

}  // namespace

namespace {

TEST(Judges, ShippedListReads) {
    // HARVORA_DATA_DIR points at the list shipped with the program; it must parse without error
    // and hold at least two judges.
    const auto list = Check::ReadJudges(std::filesystem::path(HARVORA_DATA_DIR) / "judges.toml");
    EXPECT_EQ(list.error, "");
    EXPECT_GE(list.judges.size(), 2u);
}

}  // namespace
