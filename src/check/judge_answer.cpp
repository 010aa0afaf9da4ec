// Reading judge answers and judging what they show.
#include "check/judge_answer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

namespace Check {
namespace {

using Json = nlohmann::json;

// Headers a proxy adds to say that it is one (or on whose behalf it asks); any header whose name
// holds "proxy" counts too.
constexpr std::array ProxyHeaders{
    std::string_view{"via"},
    std::string_view{"x-forwarded-for"},
    std::string_view{"forwarded"},
    std::string_view{"x-real-ip"},
    std::string_view{"client-ip"},
    std::string_view{"x-client-ip"},
    std::string_view{"true-client-ip"},
    std::string_view{"x-originating-ip"},
    std::string_view{"x-proxy-id"},
    std::string_view{"proxy-connection"},
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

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

std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<JudgeEcho> ReadJson(std::string_view body) {
    const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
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
        for (const auto& [name, value] : headers.items()) {
            echo.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : Dump(value));
        }
    } else {
        return std::nullopt;
    }
    if (json.contains("digest")) {
        echo.digestPresent = true;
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
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                       c == '_';
            })) {
            continue;
        }
        if (name == "REMOTE_ADDR") {
            echo.remoteAddress = value;
            sawRemote = true;
        } else if (name == "REQUEST_URI" || (name == "QUERY_STRING" && echo.target.empty())) {
            echo.target = value;
        } else if (name.starts_with("HTTP_")) {
            std::string header = Lower(name.substr(5));
            std::replace(header.begin(), header.end(), '_', '-');
            echo.headers.emplace_back(header, std::string(value));
        }
    }
    if (!sawRemote) {
        return std::nullopt;
    }
    return echo;
}

bool IsAddressChar(char c, bool v6) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
           (v6 && (c == ':' || std::isxdigit(static_cast<unsigned char>(c))));
}

}  // namespace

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
    if (echo->digestPresent && !echo->digestMatches) {
        return EchoVerdict::BodyChanged;
    }
    const std::string parameter = std::string(TokenParameter) + "=" + std::string(token);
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

AnonymityFinding JudgeAnonymity(const JudgeEcho& echo, std::string_view body,
                                const std::vector<std::string>& ownAddresses) {
    for (const auto& own : ownAddresses) {
        if (ContainsAddress(echo.remoteAddress, own)) {
            return {Anonymity::Transparent, "origin"};
        }
        for (const auto& [name, value] : echo.headers) {
            // Host names the judge, which may well be one of our own addresses. A line without a
            // name ("HTTP_ = ...") is no header to blame; its text is searched with the body's.
            if (!name.empty() && Lower(name) != "host" && ContainsAddress(value, own)) {
                return {Anonymity::Transparent, name};
            }
        }
    }
    // The rest of the body, without the judge's own address (its Host and the request target).
    std::string rest(body);
    for (const auto& [name, value] : echo.headers) {
        if (Lower(name) == "host" && !value.empty()) {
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
    for (const auto& [name, value] : echo.headers) {
        const std::string lower = Lower(name);
        if (lower == Lower(TokenHeader)) {
            continue;
        }
        if (lower.find("proxy") != std::string::npos ||
            std::find(ProxyHeaders.begin(), ProxyHeaders.end(), lower) != ProxyHeaders.end()) {
            return {Anonymity::Anonymous, name};
        }
    }
    return {Anonymity::Elite, {}};
}

std::string WriteJudgeAnswer(std::string_view remoteAddress, std::string_view target,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
    Json json;
    json["origin"] = remoteAddress;
    json["url"] = target;
    json["headers"] = Json::array();
    for (const auto& [name, value] : headers) {
        json["headers"].push_back(Json::array({name, value}));
    }
    // Over the text as read back, so that bytes the dump replaced do not break the digest.
    const Json readBack = Json::parse(Dump(json), nullptr, false);
    json["digest"] = Sha256Hex(Dump(readBack));
    return Dump(json) + "\n";
}

}  // namespace Check
