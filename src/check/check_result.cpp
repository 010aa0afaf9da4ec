// Names of outcomes, anonymity classes and protocols as the outputs and stored results spell them.
#include "check/check_result.h"

#include <array>
#include <utility>

namespace Check {
namespace {

constexpr std::array OutcomeNames{
    std::pair{Outcome::Working, std::string_view{"working"}},
    std::pair{Outcome::Refused, std::string_view{"refused"}},
    std::pair{Outcome::TimedOut, std::string_view{"timeout"}},
    std::pair{Outcome::Reset, std::string_view{"reset"}},
    std::pair{Outcome::AuthRequired, std::string_view{"auth-required"}},
    std::pair{Outcome::BadAnswer, std::string_view{"bad-answer"}},
    std::pair{Outcome::Tampered, std::string_view{"tampered"}},
    std::pair{Outcome::Skipped, std::string_view{"skipped"}},
    std::pair{Outcome::NotChecked, std::string_view{"not-checked"}},
};

constexpr std::array AnonymityNames{
    std::pair{Anonymity::Unknown, std::string_view{""}},
    std::pair{Anonymity::Transparent, std::string_view{"transparent"}},
    std::pair{Anonymity::Anonymous, std::string_view{"anonymous"}},
    std::pair{Anonymity::Elite, std::string_view{"elite"}},
};

constexpr std::array ProtocolNameTable{
    std::pair{Protocol::Http, std::string_view{"http"}},
    std::pair{Protocol::Https, std::string_view{"https"}},
    std::pair{Protocol::Socks4, std::string_view{"socks4"}},
    std::pair{Protocol::Socks5, std::string_view{"socks5"}},
};

template <typename Table, typename Key>
std::string_view NameOf(const Table& table, Key key) {
    for (const auto& [k, name] : table) {
        if (k == key) {
            return name;
        }
    }
    return {};
}

template <typename Table>
auto KeyOf(const Table& table, std::string_view name) {
    using Key = typename Table::value_type::first_type;
    for (const auto& [k, n] : table) {
        if (n == name) {
            return std::optional<Key>{k};
        }
    }
    return std::optional<Key>{};
}

}  // namespace

std::string_view OutcomeName(Outcome outcome) {
    return NameOf(OutcomeNames, outcome);
}

std::string_view AnonymityName(Anonymity anonymity) {
    return NameOf(AnonymityNames, anonymity);
}

std::string ProtocolNames(ProtocolSet protocols) {
    std::string names;
    for (const auto& [protocol, name] : ProtocolNameTable) {
        if ((protocols & Bit(protocol)) != 0) {
            names += names.empty() ? "" : ",";
            names += name;
        }
    }
    return names;
}

std::optional<Outcome> ParseOutcome(std::string_view name) {
    return KeyOf(OutcomeNames, name);
}

std::optional<Anonymity> ParseAnonymity(std::string_view name) {
    return KeyOf(AnonymityNames, name);
}

std::optional<ProtocolSet> ParseProtocols(std::string_view commaList) {
    ProtocolSet set = 0;
    for (;;) {
        const auto comma = commaList.find(',');
        const auto protocol = KeyOf(ProtocolNameTable, commaList.substr(0, comma));
        if (!protocol) {
            return std::nullopt;  // also an empty name: "", "http," or "http,,https"
        }
        set |= Bit(*protocol);
        if (comma == std::string_view::npos) {
            return set;
        }
        commaList.remove_prefix(comma + 1);
    }
}

}  // namespace Check
