// The generic recipes: plain lines, HTML table cells, JSON and the ip:port scan, each handing its
// candidates to the acceptance sequence until the page's item cap.
#include "parse/generic_recipes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "parse/acceptance.h"
#include "parse/page.h"
#include "parse/primitives.h"

namespace Parse {
namespace {

// A table cell longer than this holds no address (the longest ip is 15 characters); its text is
// not copied.
constexpr std::size_t MaxCellBytes = 256;
// The longest dotted quad, "255.255.255.255".
constexpr std::size_t MaxIpChars = 15;
// The longest port, "65535".
constexpr std::size_t MaxPortDigits = 5;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// True when text at pos starts with the lower-case word, in any case.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
    if (text.size() - pos < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[pos + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// Position of the lower-case word at or after pos, in any case; npos when absent.
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t pos) {
    while (pos < text.size()) {
        const void* hit = std::memchr(text.data() + pos, word[0], text.size() - pos);
        if (hit == nullptr) {
            return std::string_view::npos;
        }
        pos = static_cast<const char*>(hit) - text.data();
        if (StartsWithNoCase(text, pos, word)) {
            return pos;
        }
        ++pos;
    }
    return std::string_view::npos;
}

// An address with its decorations taken off: the scheme ("socks5://"), the credentials
// ("user:pass@") and a path after the port ("/").
std::string_view BareAddress(std::string_view text) {
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        text.remove_prefix(scheme + 3);
    }
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        text.remove_prefix(at + 1);
    }
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        text = text.substr(0, slash);
    }
    return text;
}

// One line of a list: leading space skipped, anything after the address's first space ignored.
bool OfferLine(Page& page, std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size() && IsLineSpace(line[begin])) {
        ++begin;
    }
    std::size_t end = begin;
    while (end < line.size() && !IsLineSpace(line[end])) {
        ++end;
    }
    const std::string_view address = BareAddress(line.substr(begin, end - begin));
    if (address.empty()) {
        return true;
    }
    return AcceptItem(page, std::string(address));
}

// Digits and exactly three dots, as a table's address cell holds it.
bool LooksLikeIp(std::string_view text) {
    return !text.empty() && text.size() <= MaxIpChars && IsDigitsDotsColons(text) &&
           text.find(':') == std::string_view::npos && std::count(text.begin(), text.end(), '.') == 3;
}

// A cell's text without its inner tags and surrounding white space.
std::string CellText(std::string_view raw) {
    std::string text;
    bool inTag = false;
    for (const char c : raw) {
        if (c == '<') {
            inTag = true;
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            text += c;
        }
    }
    Trim(text);
    return text;
}

// The start of the next "<td" tag at or after pos ("<td>", "<td class=…>", not "<tdx>").
std::size_t FindCellTag(std::string_view text, std::size_t pos) {
    for (;;) {
        pos = FindNoCase(text, "<td", pos);
        if (pos == std::string_view::npos || pos + 3 >= text.size()) {
            return std::string_view::npos;
        }
        const char after = text[pos + 3];
        if (after == '>' || after == '/' || IsTrimSpace(after)) {
            return pos;
        }
        pos += 3;
    }
}

// True when a row starts or ends between two cells.
bool CrossesRow(std::string_view gap) {
    return FindNoCase(gap, "<tr", 0) != std::string_view::npos || FindNoCase(gap, "</tr", 0) != std::string_view::npos;
}

// The ip right before text[colon]: the longest dotted quad of 1 to 3 digits a part that ends
// there (what a leftmost regular-expression match would find). Empty when there is none.
std::string_view IpBefore(std::string_view text, std::size_t colon) {
    std::size_t begin = colon;
    int dots = 0;
    std::size_t digits = 0;
    while (begin > 0) {
        const char c = text[begin - 1];
        if (IsDigit(c) && digits < 3) {
            ++digits;
        } else if (c == '.' && digits > 0 && dots < 3) {
            ++dots;
            digits = 0;
        } else {
            break;
        }
        --begin;
    }
    if (dots != 3 || digits == 0) {
        return {};
    }
    return text.substr(begin, colon - begin);
}

// Walks a JSON document as it is read (no tree is built): objects with an address field and a
// port field, and strings shaped "ip:port", become candidates. With offer false it only checks
// that the whole text is JSON.
class JsonWalker final : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonWalker(Page& page, bool offer) : m_page(page), m_offer(offer) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override { return value < 0 ? true : Number(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Number(std::to_string(value)); }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override {
        if (!m_offer) {
            return true;
        }
        if (!m_frames.empty() && m_frames.back().isObject) {
            Frame& frame = m_frames.back();
            if (IsAddressKey(frame.key)) {
                frame.address = value;
                return true;
            }
            if (frame.key == "port") {
                frame.port = value;
                return true;
            }
        }
        const std::string_view address = BareAddress(value);
        if (!address.empty() && IsDigit(address[0]) && address.find(':') != std::string_view::npos) {
            return AcceptItem(m_page, std::string(address));
        }
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Push(true); }
    bool key(string_t& value) override {
        if (m_offer) {
            m_frames.back().key = value;
        }
        return true;
    }
    bool end_object() override {
        if (!m_offer) {
            return true;
        }
        const Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.address.empty()) {
            return true;
        }
        const std::string_view address = BareAddress(frame.address);
        if (frame.port.empty()) {
            return address.find(':') == std::string_view::npos ? true : AcceptItem(m_page, std::string(address));
        }
        return AcceptJoinedItem(m_page, JoinIpPort(address, frame.port));
    }
    bool start_array(std::size_t) override { return Push(false); }
    bool end_array() override {
        if (m_offer) {
            m_frames.pop_back();
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        m_error = error.what();
        return false;
    }

    [[nodiscard]] const std::string& Error() const { return m_error; }

private:
    struct Frame {
        bool isObject = false;
        std::string key;
        std::string address;
        std::string port;
    };

    static bool IsAddressKey(std::string_view key) {
        return key == "ip" || key == "host" || key == "address" || key == "addr";
    }

    bool Push(bool isObject) {
        if (m_offer) {
            m_frames.emplace_back().isObject = isObject;
        }
        return true;
    }

    bool Number(std::string digits) {
        if (m_offer && !m_frames.empty() && m_frames.back().isObject && m_frames.back().key == "port") {
            m_frames.back().port = std::move(digits);
        }
        return true;
    }

    Page& m_page;
    bool m_offer;
    std::vector<Frame> m_frames;
    std::string m_error;
};

}  // namespace

std::optional<ListFormat> ListFormatFromName(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, ListFormat>, 4> Names{{
        {"auto", ListFormat::Auto},
        {"lines", ListFormat::Lines},
        {"table", ListFormat::Table},
        {"json", ListFormat::Json},
    }};
    for (const auto& [text, format] : Names) {
        if (text == name) {
            return format;
        }
    }
    return std::nullopt;
}

const char* ListFormatName(ListFormat format) {
    switch (format) {
        case ListFormat::Auto:
            return "auto";
        case ListFormat::Lines:
            return "lines";
        case ListFormat::Table:
            return "table";
        case ListFormat::Json:
            return "json";
    }
    return "auto";
}

namespace {

bool ScanLinesPass(Page& page) {
    const std::string_view text = page.PageText.View();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* newline = std::memchr(text.data() + pos, '\n', text.size() - pos);
        const std::size_t end = newline ? static_cast<const char*>(newline) - text.data() : text.size();
        // A CR ends a line too (CR LF leaves an empty piece; old Mac lists have CR alone).
        std::size_t piece = pos;
        while (piece <= end) {
            const void* cr = std::memchr(text.data() + piece, '\r', end - piece);
            const std::size_t pieceEnd = cr ? static_cast<const char*>(cr) - text.data() : end;
            if (!OfferLine(page, text.substr(piece, pieceEnd - piece))) {
                return false;
            }
            piece = pieceEnd + 1;
        }
        pos = end + 1;
    }
    return true;
}

bool ScanTableCellsPass(Page& page) {
    const std::string_view text = page.PageText.View();
    std::string previous;  // the last cell's text when it may be an address
    std::size_t previousEnd = 0;
    std::size_t close = 0;  // the next "</td" at or after the current cell, remembered across cells
    std::size_t open = FindCellTag(text, 0);
    while (open != std::string_view::npos) {
        const std::size_t tagEnd = text.find('>', open);
        if (tagEnd == std::string_view::npos) {
            break;
        }
        const std::size_t next = FindCellTag(text, tagEnd + 1);
        if (close != std::string_view::npos && close <= tagEnd) {
            close = FindNoCase(text, "</td", tagEnd + 1);
        }
        const std::size_t end = std::min({close, next, text.size()});
        const std::string_view raw = text.substr(tagEnd + 1, end - tagEnd - 1);
        const std::string cell = raw.size() <= MaxCellBytes ? CellText(raw) : std::string();
        const bool sameRow = !previous.empty() && !CrossesRow(text.substr(previousEnd, open - previousEnd));
        if (sameRow && !cell.empty() && cell.size() <= MaxPortDigits && IsAllDigits(cell)) {
            if (!AcceptJoinedItem(page, JoinIpPort(previous, cell))) {
                return false;
            }
        }
        previous = LooksLikeIp(cell) ? cell : std::string();
        previousEnd = end;
        open = next;
    }
    return true;
}

bool ScanIpPortsPass(Page& page) {
    const std::string_view text = page.PageText.View();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* hit = std::memchr(text.data() + pos, ':', text.size() - pos);
        if (hit == nullptr) {
            break;
        }
        const std::size_t colon = static_cast<const char*>(hit) - text.data();
        pos = colon + 1;
        const std::string_view ip = IpBefore(text, colon);
        std::size_t portEnd = pos;
        while (portEnd < text.size() && portEnd - pos < MaxPortDigits && IsDigit(text[portEnd])) {
            ++portEnd;
        }
        if (ip.empty() || portEnd == pos) {
            continue;
        }
        if (!AcceptItem(page, std::string(text.substr(colon - ip.size(), ip.size() + 1 + portEnd - pos)))) {
            return false;
        }
        pos = portEnd;
    }
    return true;
}

// Runs one pass with its candidates batched for the item sink (see AcceptanceBatch); false once
// the page reached its item cap.
template <class Pass>
bool Batched(Page& page, Pass pass) {
    if (page.batch != nullptr) {
        return pass();
    }
    AcceptanceBatch batch(page);
    return pass() && batch.Settle();
}

}  // namespace

bool ScanLines(Page& page) {
    return Batched(page, [&page] { return ScanLinesPass(page); });
}

bool ScanTableCells(Page& page) {
    return Batched(page, [&page] { return ScanTableCellsPass(page); });
}

bool ScanIpPorts(Page& page) {
    return Batched(page, [&page] { return ScanIpPortsPass(page); });
}

GenericOutcome ScanJson(Page& page) {
    // The first pass only checks the text, so that a page that is not JSON offers nothing.
    const std::string_view text = page.PageText.View();
    JsonWalker check(page, false);
    if (!nlohmann::json::sax_parse(text, &check)) {
        return {.parsed = false, .error = check.Error()};
    }
    JsonWalker walker(page, true);
    // false only when the item cap stopped it
    (void)Batched(page, [&] { return nlohmann::json::sax_parse(text, &walker); });
    return {};
}

GenericOutcome RunGenericRecipe(ListFormat format, Page& page) {
    switch (format) {
        case ListFormat::Lines:
            ScanLines(page);
            return {};
        case ListFormat::Table:
            ScanTableCells(page);
            return {};
        case ListFormat::Json:
            return ScanJson(page);
        case ListFormat::Auto:
            break;
    }
    const std::string_view text = page.PageText.View();
    JsonWalker check(page, false);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Only a text that opens like a JSON document is worth a full check.
    const bool maybeJson = first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
    if (maybeJson && nlohmann::json::sax_parse(text, &check)) {
        JsonWalker walker(page, true);
        (void)Batched(page, [&] { return nlohmann::json::sax_parse(text, &walker); });
        return {};
    }
    if (ScanTableCells(page)) {
        ScanIpPorts(page);
    }
    return {};
}

}  // namespace Parse
