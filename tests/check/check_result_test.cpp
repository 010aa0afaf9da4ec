// Names of outcomes, anonymity classes and protocols read back to the same values, and so does a
// working proxy's txt line.
#include "check/check_result.h"

#include <gtest/gtest.h>

#include <sstream>

#include "check/proxy_list.h"
#include "check/result_writer.h"

namespace {

// Each listed outcome and anonymity name parses back to its own value; an unknown name such as
// alive gives a false result.
TEST(CheckResultNames, EveryOutcomeAndAnonymityRoundTrips) {
    for (const auto outcome : {Check::Outcome::Working, Check::Outcome::Refused, Check::Outcome::TimedOut,
                               Check::Outcome::Reset, Check::Outcome::AuthRequired, Check::Outcome::BadAnswer,
                               Check::Outcome::Tampered, Check::Outcome::Skipped, Check::Outcome::NotChecked}) {
        EXPECT_EQ(Check::ParseOutcome(Check::OutcomeName(outcome)), outcome);
    }
    for (const auto anonymity : {Check::Anonymity::Transparent, Check::Anonymity::Anonymous, Check::Anonymity::Elite}) {
        EXPECT_EQ(Check::ParseAnonymity(Check::AnonymityName(anonymity)), anonymity);
    }
    EXPECT_FALSE(Check::ParseOutcome("alive"));
}

TEST(CheckResultNames, ProtocolLists) {
    struct Case {
        const char* text;
        std::optional<Check::ProtocolSet> set;
    };
    using Check::Bit;
    using Check::Protocol;
    // Lower-case names in any order give a set; empty text, a trailing comma, an unknown name or
    // upper case give no set at all, not an empty one.
    const Case cases[] = {
        {"http", Bit(Protocol::Http)},
        {"http,https", Bit(Protocol::Http) | Bit(Protocol::Https)},
        {"socks5,socks4", Bit(Protocol::Socks4) | Bit(Protocol::Socks5)},
        {"", std::nullopt},
        {"http,", std::nullopt},
        {"ftp", std::nullopt},
        {"HTTP", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Check::ParseProtocols(c.text), c.set) << c.text;
    }
    // Names come out as http before socks5 even when socks5 is named first in the expression.
    EXPECT_EQ(Check::ProtocolNames(Bit(Protocol::Socks5) | Bit(Protocol::Http)), "http,socks5");
}

// A saved txt list checked again is checked with the protocol that worked: the line keeps its
// scheme for every protocol but http, whose lines stay plain address:port.
TEST(CheckResultNames, TxtLineReadsBackAsTheProtocolThatWorked) {
    using Check::Bit;
    using Check::Protocol;
    struct Case {
        const char* host;
        Check::ProtocolSet working;
        const char* line;
        Check::ProtocolSet readBack;  // 0: the checker's default
    };
    // With http among the working protocols the line stays plain, so socks5 is lost on reading
    // back; an IPv6 host is bracketed in the line and read back without brackets.
    const Case cases[] = {
        {"127.0.0.20", Bit(Protocol::Http), "127.0.0.20:7000", 0},
        {"127.0.0.20", Bit(Protocol::Http) | Bit(Protocol::Socks5), "127.0.0.20:7000", 0},
        {"127.0.0.20", Bit(Protocol::Socks5), "socks5://127.0.0.20:7000", Bit(Protocol::Socks5)},
        {"127.0.0.20", Bit(Protocol::Socks4), "socks4://127.0.0.20:7000", Bit(Protocol::Socks4)},
        {"127.0.0.20", Bit(Protocol::Https), "https://127.0.0.20:7000", Bit(Protocol::Https)},
        {"::1", Bit(Protocol::Socks5), "socks5://[::1]:7000", Bit(Protocol::Socks5)},
    };
    for (const auto& c : cases) {
        Check::CheckResult result;
        result.host = c.host;
        result.port = 7000;
        result.outcome = Check::Outcome::Working;
        result.protocols = c.working;
        std::ostringstream saved;
        // One working result in text format is its line plus a newline.
        ASSERT_TRUE(Check::WriteResults(saved, Check::OutputFormat::Text, {result}));
        EXPECT_EQ(saved.str(), std::string(c.line) + "\n");
        Check::ProxyListReader reader;
        // The saved text is fed to a fresh reader and Finish returns the targets it parsed, so the
        // written line is checked by reading it back.
        reader.Add(saved.str());
        const auto list = reader.Finish();
        ASSERT_EQ(list.targets.size(), 1u) << c.line;
        EXPECT_EQ(list.targets[0].host, c.host);
        EXPECT_EQ(list.targets[0].protocols, c.readBack) << c.line;
    }
}

}  // namespace
