// Names of outcomes, anonymity classes and protocols read back to the same values.
#include "check/check_result.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckResultNames, EveryOutcomeAndAnonymityRoundTrips) {
    for (const auto outcome :
         {Check::Outcome::Working, Check::Outcome::Refused, Check::Outcome::TimedOut, Check::Outcome::Reset,
          Check::Outcome::AuthRequired, Check::Outcome::BadAnswer, Check::Outcome::Tampered, Check::Outcome::Skipped}) {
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
    EXPECT_EQ(Check::ProtocolNames(Bit(Protocol::Socks5) | Bit(Protocol::Http)), "http,socks5");
}

}  // namespace
