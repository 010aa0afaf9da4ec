// The RTF reader of the tooltips.
#include "controls/rtf_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Controls {
namespace {

// A control word is cut to this many letters; digits of a parameter past kMaxParamDigits are read
// but leave the value unchanged.
constexpr size_t kMaxWordLength = 32;
constexpr size_t kMaxParamDigits = 10;

// Windows-1252 bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Destinations whose contents are never text.
constexpr std::array<std::string_view, 14> kSkippedDestinations = {
    "fonttbl", "colortbl",  "stylesheet",        "info",      "pict",      "object",       "header",
    "footer",  "listtable", "listoverridetable", "generator", "themedata", "latentstyles", "xmlnstbl"};

struct Symbol {
    std::string_view word;
    char32_t code;
};
constexpr std::array<Symbol, 8> kSymbols = {{{"emdash", 0x2014},
                                             {"endash", 0x2013},
                                             {"bullet", 0x2022},
                                             {"lquote", 0x2018},
                                             {"rquote", 0x2019},
                                             {"ldblquote", 0x201C},
                                             {"rdblquote", 0x201D},
                                             {"emspace", 0x2003}}};

constexpr char32_t kLineSeparator = 0x2028;

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Encodes one code point as one to four UTF-8 bytes, chosen by its range: 0xE9, below 0x800, gives
// 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code >= 0xD800 && code <= 0xDFFF) {
        code = 0xFFFD;  // a lone surrogate has no character of its own
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Bytes 0x80 to 0x9F are looked up in the table; every other byte is its own code point.
char32_t FromCp1252(std::uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

// What a group carries: character formatting, the paragraph alignment in force, and whether
// its text is skipped.
struct GroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    RtfAlign align = RtfAlign::Left;
    // Set by a \* control and by the skipped destinations; the group's text, paragraph breaks and
    // paragraph alignment are then dropped.
    bool skip = false;
};

class Reader {
public:
    // The paragraph list starts with one empty paragraph, so m_paragraphs.back() is valid for the
    // very first text.
    explicit Reader(std::string_view rtf) : m_in(rtf) { m_paragraphs.emplace_back(); }

    std::optional<std::vector<RtfParagraph>> Read() {
        // Bytes are read one at a time. Braces open and close groups, a backslash starts a
        // control, and bare line breaks are ignored because paragraphs come only from \par or an
        // escaped line break; every other byte is text.
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            switch (c) {
                case '{':
                    OpenGroup();
                    break;
                case '}':
                    CloseGroup();
                    break;
                case '\\':
                    Control();
                    break;
                case '\r':
                case '\n':
                    break;
                default:
                    Text(static_cast<std::uint8_t>(c));
            }
        }
        // Input that shows nothing and breaks no paragraph counts as not RTF, so LoadTipText falls
        // back to plain text.
        if (!m_anyContent) {
            return std::nullopt;
        }
        return std::move(m_paragraphs);
    }

private:
    GroupState& State() { return m_stack.back(); }

    void OpenGroup() {
        if (m_stack.size() < kMaxRtfDepth) {
            // A new group starts as a copy of the enclosing state, and closing it restores that
            // state, so a \b inside {...} ends at the brace.
            m_stack.push_back(m_stack.back());
        } else {
            // Past kMaxRtfDepth nothing is pushed; the count makes the matching closing braces pop
            // nothing, so deeper groups share the deepest state.
            ++m_overflow;
        }
    }

    void CloseGroup() {
        if (m_overflow > 0) {
            --m_overflow;
        } else if (m_stack.size() > 1) {
            m_stack.pop_back();
        }
    }

    void Control() {
        // A backslash as the last byte is ignored.
        if (m_pos >= m_in.size()) {
            return;
        }
        const char c = m_in[m_pos];
        // Letters start a control word; any other byte is a one-character control symbol and is
        // consumed here.
        if (IsLetter(c)) {
            ControlWord();
            return;
        }
        ++m_pos;
        switch (c) {
            case '\\':
            case '{':
            case '}':
                Text(static_cast<std::uint8_t>(c));
                break;
            case '\'':
                HexByte();
                break;
            case '~':
                Character(0x00A0);
                break;
            case '_':
                Character(0x2011);
                break;
            case '*':
                // Marks the whole current group as skipped, whatever destination follows; the mark
                // goes away when the group closes.
                State().skip = true;
                break;
            case '\r':
            case '\n':
                Paragraph();
                break;
            default:
                break;  // \- (optional hyphen) and unknown symbols show nothing
        }
    }

    void ControlWord() {
        const size_t start = m_pos;
        // For "\b0 bold" the word is "b" and the parameter 0; the one space after it is consumed,
        // and Apply turns bold off.
        while (m_pos < m_in.size() && IsLetter(m_in[m_pos]) && m_pos - start < kMaxWordLength) {
            ++m_pos;
        }
        const std::string_view word = m_in.substr(start, m_pos - start);
        while (m_pos < m_in.size() && IsLetter(m_in[m_pos])) {
            ++m_pos;  // an overlong word is cut, the rest of it is not text
        }
        bool negative = false;
        // A minus counts only right before a digit; otherwise it stays in the input as text.
        if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && IsDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        bool hasParam = false;
        long param = 0;
        for (size_t digits = 0; m_pos < m_in.size() && IsDigit(m_in[m_pos]); ++m_pos, ++digits) {
            if (digits < kMaxParamDigits) {
                param = param * 10 + (m_in[m_pos] - '0');
            }
            hasParam = true;
        }
        if (negative) {
            param = -param;
        }
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') {
            ++m_pos;  // the delimiting space belongs to the word
        }
        Apply(word, hasParam, param);
    }

    void Apply(std::string_view word, bool hasParam, long param) {
        // No parameter or a nonzero one switches a flag on, so \b and \b1 set bold and \b0 clears
        // it.
        const bool on = !hasParam || param != 0;
        GroupState& state = State();
        if (word == "b") {
            state.bold = on;
        } else if (word == "i") {
            state.italic = on;
        } else if (word == "ul") {
            state.underline = on;
        } else if (word == "ulnone") {
            state.underline = false;
        } else if (word == "strike") {
            state.strike = on;
        } else if (word == "plain") {
            state.bold = state.italic = state.underline = state.strike = false;
        } else if (word == "par") {
            Paragraph();
        } else if (word == "line") {
            Character(kLineSeparator);
        } else if (word == "tab") {
            Character(U'\t');
        } else if (word == "ql" || word == "pard") {
            SetAlign(RtfAlign::Left);
        } else if (word == "qc") {
            SetAlign(RtfAlign::Centre);
        } else if (word == "qr") {
            SetAlign(RtfAlign::Right);
        } else if (word == "qj") {
            SetAlign(RtfAlign::Justify);
        } else if (word == "u" && hasParam) {
            Character(static_cast<char32_t>(param < 0 ? param + 65536 : param));
            m_skipFallback = 1;
        } else if (std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), word) !=
                   kSkippedDestinations.end()) {
            // The destination word follows its group's opening brace, so only that group is
            // skipped.
            state.skip = true;
        } else {
            // Words matched neither above nor in the symbol table are ignored.
            for (const Symbol& symbol : kSymbols) {
                if (word == symbol.word) {
                    Character(symbol.code);
                }
            }
        }
    }

    void HexByte() {
        int value = 0;
        int digits = 0;
        // Reads at most two hex digits: \'e9 gives 0xE9, which FromCp1252 leaves as code point
        // 0xE9. With no hex digit nothing is added.
        for (; digits < 2 && m_pos < m_in.size() && HexValue(m_in[m_pos]) >= 0; ++digits, ++m_pos) {
            value = value * 16 + HexValue(m_in[m_pos]);
        }
        if (digits > 0) {
            Character(FromCp1252(static_cast<std::uint8_t>(value)));
        }
    }

    void SetAlign(RtfAlign align) {
        State().align = align;
        // Applies to the current paragraph as a whole, with the last alignment word in it winning,
        // and stays in the group for the paragraphs that follow.
        if (!State().skip) {
            m_paragraphs.back().align = align;
        }
    }

    void Paragraph() {
        if (State().skip) {
            return;
        }
        m_anyContent = true;
        // The new paragraph takes the group's alignment and starts with no runs.
        m_paragraphs.emplace_back().align = State().align;
    }

    // A raw byte of the text (UTF-8 passes through byte by byte).
    void Text(std::uint8_t byte) {
        if (Shown()) {
            // Bytes above 0x7F are appended unchanged, so UTF-8 input passes through.
            RunForState().text += static_cast<char>(byte);
        }
    }

    void Character(char32_t code) {
        if (Shown()) {
            AppendUtf8(RunForState().text, code);
        }
    }

    // False for skipped destinations and for the fallback character that follows \uN.
    bool Shown() {
        // Inside a skipped group the fallback count is not used up.
        if (State().skip) {
            return false;
        }
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return false;
        }
        // Any shown character makes the input count as RTF content.
        m_anyContent = true;
        return true;
    }

    RtfRun& RunForState() {
        const GroupState& state = State();
        std::vector<RtfRun>& runs = m_paragraphs.back().runs;
        // A new run starts only when the formatting differs from the paragraph's last run, so text
        // in one format stays in one run.
        if (runs.empty() || runs.back().bold != state.bold || runs.back().italic != state.italic ||
            runs.back().underline != state.underline || runs.back().strike != state.strike) {
            RtfRun& run = runs.emplace_back();
            run.bold = state.bold;
            run.italic = state.italic;
            run.underline = state.underline;
            run.strike = state.strike;
        }
        return runs.back();
    }

    std::string_view m_in;
    size_t m_pos = 0;
    // Begins with the base state, which is never popped; OpenGroup copies the top.
    std::vector<GroupState> m_stack{GroupState{}};
    // Opening braces past the depth limit that have not been closed yet.
    int m_overflow = 0;
    int m_skipFallback = 0;
    bool m_anyContent = false;
    std::vector<RtfParagraph> m_paragraphs;
};

}  // namespace

std::optional<std::vector<RtfParagraph>> ReadRtf(std::string_view rtf) {
    // Leading blanks are allowed, but the text must open with a brace; anything else, the empty
    // text included, is not RTF.
    const size_t first = rtf.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || rtf[first] != '{') {
        return std::nullopt;
    }
    return Reader(rtf.substr(first)).Read();
}

}  // namespace Controls
