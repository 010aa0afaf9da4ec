// Reading judge answers and judging what they show.
#include "check/judge_answer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>

#include "check/proxy_list.h"

namespace Check {
namespace {

using Json = nlohmann::json;

// Headers that name the client a request was made for; a proxy or a judge's front adds them.
constexpr std::array ForwardingHeaders{
    std::string_view{"x-forwarded-for"},     std::string_view{"forwarded"},      std::string_view{"x-forwarded"},
    std::string_view{"forwarded-for"},       std::string_view{"x-real-ip"},      std::string_view{"client-ip"},
    std::string_view{"x-client-ip"},         std::string_view{"true-client-ip"}, std::string_view{"x-originating-ip"},
    std::string_view{"x-cluster-client-ip"},
};

// Headers a proxy adds to say that it is one, beside the forwarding ones; any header whose name
// holds "proxy" counts too.
constexpr std::array OtherProxyHeaders{
    std::string_view{"via"},
    std::string_view{"x-proxy-id"},
    std::string_view{"proxy-connection"},
};

// Exact, case-sensitive lookup in one of the constant name tables, so callers must pass names that
// are already lower-cased.
template <typename Table>
bool Holds(const Table& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

// Lower-cases byte by byte. Each char goes through unsigned char because std::tolower on a
// negative char value is undefined. The length never changes, so an index found in the result is
// also valid in the input.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Hashes with OpenSSL's one-shot EVP_Digest and writes each byte as two lower-case hex digits,
// high nibble first, so SHA-256 gives 64 characters. An OpenSSL failure yields an empty string.
std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += Hex[digest[i] >> 4];
        hex += Hex[digest[i] & 15];
    }
    return hex;
}

// Compact text with no indentation and no ASCII escaping. Invalid UTF-8 becomes U+FFFD instead of
// throwing, so dumping never fails and writer and reader hash the same replaced text.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<JudgeEcho> ReadJson(std::string_view body) {
    // With exceptions off, a parse error yields a discarded value, which is not an object and so
    // ends in nullopt below.
    const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    // The contains checks must come first, because operator[] on a const json with a missing key
    // is undefined behaviour rather than an insertion.
    if (!json.is_object() || !json.contains("origin") || !json["origin"].is_string() || !json.contains("headers")) {
        return std::nullopt;
    }
    JudgeEcho echo;
    echo.remoteAddress = json["origin"].get<std::string>();
    if (json.contains("url") && json["url"].is_string()) {
        echo.target = json["url"].get<std::string>();
    }
    const Json& headers = json["headers"];
    if (headers.is_array()) {  // ours: [[name, value], ...] keeps order and repeats
        for (const Json& pair : headers) {
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
                echo.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
        }
    } else if (headers.is_object()) {  // {"Name": "value"}
        // nlohmann's default object keeps its keys sorted and unique, so this form loses the
        // arrival order and any repeated header. Non-string values are kept as their JSON text.
        for (const auto& [name, value] : headers.items()) {
            echo.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : Dump(value));
        }
    } else {
        return std::nullopt;
    }
    // A digest that is not a string still counts as present and can never match, which
    // JudgeVerdict reports as a changed body.
    if (json.contains("digest")) {
        echo.digestPresent = true;
        // The hash covers the object without its digest, dumped the way WriteJudgeAnswer dumps it.
        // Sorted keys make the text independent of the order the fields arrived in.
        Json unsigned_ = json;
        unsigned_.erase("digest");
        echo.digestMatches =
            json["digest"].is_string() && json["digest"].get<std::string>() == Sha256Hex(Dump(unsigned_));
    }
    return echo;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// "NAME = value" lines of an environment listing, markup around them ignored.
std::optional<JudgeEcho> ReadEnvironment(std::string_view body) {
    JudgeEcho echo;
    bool sawRemote = false;
    while (!body.empty()) {
        const auto end = body.find('\n');
        std::string_view line = body.substr(0, end);
        // A final line without a newline is still read, and the loop ends once it is consumed.
        body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
        while (!line.empty() && line.front() == '<') {  // <pre>, <br> before the first name
            const auto close = line.find('>');
            line = close == std::string_view::npos ? std::string_view{} : line.substr(close + 1);
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const auto name = Trim(line.substr(0, equals));
        const auto value = Trim(line.substr(equals + 1));
        // Only names made of upper-case letters, digits and underscores count, so "Content-Type =
        // text/html" or prose containing an equals sign is skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                       c == '_';
            })) {
            continue;
        }
        // A later REMOTE_ADDR line overwrites an earlier one.
        if (name == "REMOTE_ADDR") {
            echo.remoteAddress = value;
            sawRemote = true;
        } else if (name == "REQUEST_URI" || (name == "QUERY_STRING" && echo.target.empty())) {
            echo.target = value;
        } else if (name.starts_with("HTTP_")) {
            // "HTTP_X_FORWARDED_FOR" becomes "x-forwarded-for". A bare "HTTP_" gives an empty
            // name, which JudgeAnonymity does not blame.
            std::string header = Lower(name.substr(5));
            std::replace(header.begin(), header.end(), '_', '-');
            echo.headers.emplace_back(header, std::string(value));
        }
    }
    // Without a REMOTE_ADDR line the text is not treated as an environment listing, whatever else
    // it held.
    if (!sawRemote) {
        return std::nullopt;
    }
    return echo;
}

// The comma-separated entries of a header value or an origin list, trimmed.
std::vector<std::string_view> Entries(std::string_view list) {
    // The views point into list, so they are valid only while its text lives. ProxyPart relies on
    // them lying inside the header value.
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        const auto comma = list.find(',');
        // Empty entries are dropped, so "a, ,b" gives two entries.
        if (const auto entry = Trim(list.substr(0, comma)); !entry.empty()) {
            entries.push_back(entry);
        }
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return entries;
}

// The address an entry of a forwarding header names: "192.0.2.1", "for=\"[2001:db8::1]:80\"",
// "192.0.2.1:4711"; empty when it names none ("unknown", an obfuscated name).
std::string AddressOfEntry(std::string_view entry) {
    const std::string lower = Lower(entry);
    // Lower keeps the length, so the position found in the lower-cased copy is valid in the
    // original. Everything after the first ';' belongs to other Forwarded parameters.
    if (const auto key = lower.find("for="); key != std::string::npos) {
        entry = entry.substr(key + 4);
        entry = Trim(entry.substr(0, entry.find(';')));
    }
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
        entry = entry.substr(1, entry.size() - 2);
    }
    // For "[2001:db8::1]:80" the closing bracket is at index 12 and the length passed is 11,
    // giving "2001:db8::1". Without a closing bracket the rest of the entry is kept.
    if (entry.starts_with('[')) {
        entry = entry.substr(1, entry.find(']') == std::string_view::npos ? entry.size() : entry.find(']') - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
        entry = entry.substr(0, entry.find(':'));  // an IPv4 address with its port
    }
    std::string address(entry);
    return ClassifyAddress(address) == AddressKind::NotAnAddress ? std::string{} : address;
}

// What a header value holds beyond the entries the judge's front appended to it; the whole
// value when the front does not add that header.
std::string_view ProxyPart(std::string_view name, std::string_view value, const JudgeFront& front) {
    // The name is compared exactly, so it must arrive lower-cased, as ReadJudgeFront stores it.
    const auto added = std::find_if(front.headers.begin(), front.headers.end(),
                                    [&](const auto& header) { return header.first == name; });
    if (added == front.headers.end()) {
        return value;
    }
    auto entries = Entries(value);
    // Every entry is the front's own, so the proxy left nothing in this header.
    if (entries.size() <= added->second) {
        return {};
    }
    const auto last = entries[entries.size() - added->second - 1];
    return value.substr(0, static_cast<std::size_t>(last.data() + last.size() - value.data()));
}

bool IsAddressChar(char c, bool v6) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
           (v6 && (c == ':' || std::isxdigit(static_cast<unsigned char>(c))));
}

}  // namespace

// The size cap applies before any parsing. JSON is tried first, and an environment listing only
// when that fails.
std::optional<JudgeEcho> ReadJudgeAnswer(std::string_view body) {
    if (body.size() > MaxJudgeAnswerBytes) {
        return std::nullopt;
    }
    if (auto echo = ReadJson(body)) {
        return echo;
    }
    return ReadEnvironment(body);
}

EchoVerdict JudgeVerdict(const std::optional<JudgeEcho>& echo, std::string_view token) {
    if (!echo) {
        return EchoVerdict::NotAnEcho;
    }
    // A broken digest outranks the token check, since a rewritten body may still carry the token.
    if (echo->digestPresent && !echo->digestMatches) {
        return EchoVerdict::BodyChanged;
    }
    const std::string parameter = std::string(TokenParameter) + "=" + std::string(token);
    // The token must come back in two places. It must appear in the target as the query parameter,
    // bounded as ContainsAddress bounds an address. It must also appear in the token header, whose
    // name matches in any case and whose trimmed value must be exactly the token.
    const bool inTarget = ContainsAddress(echo->target, parameter);
    const std::string header = Lower(TokenHeader);
    const bool inHeader = std::any_of(echo->headers.begin(), echo->headers.end(), [&](const auto& h) {
        return Lower(h.first) == header && Trim(h.second) == token;
    });
    return inTarget && inHeader ? EchoVerdict::Echoed : EchoVerdict::TokenMissing;
}

bool ContainsAddress(std::string_view text, std::string_view word) {
    if (word.empty()) {
        return false;
    }
    const bool v6 = word.find(':') != std::string_view::npos;
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool clearBefore = at == 0 || !IsAddressChar(text[at - 1], v6);
        const auto after = at + word.size();
        const bool clearAfter = after == text.size() || !IsAddressChar(text[after], v6);
        if (clearBefore && clearAfter) {
            return true;
        }
    }
    return false;
}

JudgeFront ReadJudgeFront(const JudgeEcho& direct) {
    JudgeFront front;
    const std::string token = Lower(TokenHeader);
    for (const auto& [name, value] : direct.headers) {
        const std::string lower = Lower(name);
        if (lower == token) {
            continue;
        }
        // Counts for a repeated header add up, so two "Via" lines of one entry each record two.
        const std::size_t count = Entries(value).size();
        const auto known = std::find_if(front.headers.begin(), front.headers.end(),
                                        [&](const auto& header) { return header.first == lower; });
        if (known != front.headers.end()) {
            known->second += count;
        } else {
            front.headers.emplace_back(lower, count);
        }
        // We sent no forwarding header: the first entry of one is us as the front saw us.
        const auto entries = Entries(value);
        // Only the first entry of each forwarding header is taken, and each address is kept once.
        if (Holds(ForwardingHeaders, lower) && !entries.empty()) {
            if (auto address = AddressOfEntry(entries.front());
                !address.empty() &&
                std::find(front.ownAddresses.begin(), front.ownAddresses.end(), address) == front.ownAddresses.end()) {
                front.ownAddresses.push_back(std::move(address));
            }
        }
    }
    const auto origin = Entries(direct.remoteAddress);
    if (front.ownAddresses.empty()) {
        // No front: the judge saw us.
        front.originFromEnd = origin.size();
        if (!origin.empty()) {
            front.ownAddresses.emplace_back(origin.front());
        }
        return front;
    }
    front.originFromEnd = 0;  // the origin is the front's own address unless it lists ours
    for (std::size_t i = 0; i < origin.size(); ++i) {
        if (std::find(front.ownAddresses.begin(), front.ownAddresses.end(), origin[i]) != front.ownAddresses.end()) {
            front.originFromEnd = origin.size() - i;
            break;
        }
    }
    return front;
}

std::string ExitAddress(const JudgeEcho& echo, const JudgeFront& front) {
    const auto origin = Entries(echo.remoteAddress);
    if (front.originFromEnd > 0 && origin.size() >= front.originFromEnd) {
        return std::string(origin[origin.size() - front.originFromEnd]);
    }
    for (const auto& [name, added] : front.headers) {
        if (!Holds(ForwardingHeaders, name) || added == 0) {
            continue;
        }
        for (const auto& [echoed, value] : echo.headers) {
            const auto entries = Entries(value);
            if (Lower(echoed) == name && entries.size() >= added) {
                return AddressOfEntry(entries[entries.size() - added]);
            }
        }
    }
    // When neither source works, the last origin entry is returned, or an empty string when there
    // is none.
    return origin.empty() ? std::string{} : std::string(origin.back());
}

AnonymityFinding JudgeAnonymity(const JudgeEcho& echo, std::string_view body,
                                const std::vector<std::string>& ownAddresses, const JudgeFront& front) {
    // Each header as the proxy left it: without what the judge's front appended.
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    // The views point into echo's strings, so headers is valid only while echo is. A front-added
    // header that held nothing more is dropped, while a header the front never adds is kept even
    // when empty.
    for (const auto& [name, value] : echo.headers) {
        const auto part = ProxyPart(Lower(name), value, front);
        if (!part.empty() || !front.Adds(Lower(name))) {
            headers.emplace_back(name, part);
        }
    }
    // For each address the origin is checked before any header, and any transparent finding beats
    // a proxy header found later.
    for (const auto& own : ownAddresses) {
        if (ContainsAddress(echo.remoteAddress, own)) {
            return {Anonymity::Transparent, "origin"};
        }
        for (const auto& [name, value] : headers) {
            // Host names the judge, which may well be one of our own addresses. A line without a
            // name ("HTTP_ = ...") is no header to blame; its text is searched with the body's.
            if (!name.empty() && Lower(name) != "host" && ContainsAddress(value, own)) {
                return {Anonymity::Transparent, std::string(name)};
            }
        }
    }
    // The rest of the body, without the judge's own address (its Host and the request target).
    std::string rest(body);
    for (const auto& [name, value] : echo.headers) {
        if (Lower(name) == "host" && !value.empty()) {
            // The search resumes at the erase point because the later text moved left. Empty
            // values are skipped because an empty pattern matches everywhere, and erasing nothing
            // would never end the loop.
            for (auto at = rest.find(value); at != std::string::npos; at = rest.find(value, at)) {
                rest.erase(at, value.size());
            }
        }
    }
    if (!echo.target.empty()) {
        for (auto at = rest.find(echo.target); at != std::string::npos; at = rest.find(echo.target, at)) {
            rest.erase(at, echo.target.size());
        }
    }
    for (const auto& own : ownAddresses) {
        if (ContainsAddress(rest, own)) {
            return {Anonymity::Transparent, "body"};
        }
    }
    // The token header is ours, so it is skipped. The first proxy-looking name in echo order
    // decides, and only after no address was found.
    for (const auto& [name, value] : headers) {
        const std::string lower = Lower(name);
        if (lower == Lower(TokenHeader)) {
            continue;
        }
        if (lower.find("proxy") != std::string::npos || Holds(ForwardingHeaders, lower) ||
            Holds(OtherProxyHeaders, lower)) {
            return {Anonymity::Anonymous, std::string(name)};
        }
    }
    return {Anonymity::Elite, {}};
}

std::vector<std::string> OwnAddressesSeenBy(std::string_view proxyHost, const std::vector<std::string>& ownAddresses) {
    // A proxy on a non-public host can see every address of ours, so all of them are kept.
    if (ClassifyAddress(proxyHost) != AddressKind::Public) {
        return ownAddresses;
    }
    // Loopback ones stay: only a judge on this machine tells them, as in tests and the demo, whose
    // public-looking proxies are loopback ones.
    std::vector<std::string> seen;
    // Private and link-local addresses are dropped, and every other kind, loopback among them, is
    // kept.
    std::copy_if(ownAddresses.begin(), ownAddresses.end(), std::back_inserter(seen), [](const std::string& address) {
        const AddressKind kind = ClassifyAddress(address);
        return kind != AddressKind::Private && kind != AddressKind::LinkLocal;
    });
    return seen;
}

std::string WriteJudgeAnswer(std::string_view remoteAddress, std::string_view target,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
    Json json;
    json["origin"] = remoteAddress;
    json["url"] = target;
    json["headers"] = Json::array();
    // Headers go out as [name, value] pairs so that ReadJson's array branch gets back their order
    // and any repeats.
    for (const auto& [name, value] : headers) {
        json["headers"].push_back(Json::array({name, value}));
    }
    // Over the text as read back, so that bytes the dump replaced do not break the digest.
    const Json readBack = Json::parse(Dump(json), nullptr, false);
    // The digest key is added after hashing. ReadJson erases it and dumps the rest, which yields
    // the same sorted, compact text.
    json["digest"] = Sha256Hex(Dump(readBack));
    return Dump(json) + "\n";
}

}  // namespace Check
