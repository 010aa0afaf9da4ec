// A small reader of the RTF that tooltip texts are written in: groups, bold, italic, underline,
// strike-out, paragraphs, line breaks, tabs, paragraph alignment, escaped characters and
// \'hh bytes; other control words and destinations are skipped. Plain C++, so it can be fed
// any bytes (tests, fuzzing) without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Controls {

enum class RtfAlign { Left, Centre, Right, Justify };

struct RtfRun {
    std::string text;  // UTF-8; "\t" for a tab, U+2028 for a line break within the paragraph
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    friend bool operator==(const RtfRun&, const RtfRun&) = default;
};

struct RtfParagraph {
    RtfAlign align = RtfAlign::Left;
    std::vector<RtfRun> runs;  // neighbouring runs always differ in format
    friend bool operator==(const RtfParagraph&, const RtfParagraph&) = default;
};

// Group nesting deeper than this shares the innermost state instead of growing the stack.
inline constexpr int kMaxRtfDepth = 256;

// The paragraphs of an RTF text. Empty when the text is not RTF: it does not start with "{"
// (after blanks) or yields no character and no paragraph mark. Unbalanced braces are
// tolerated. Bytes outside escapes are taken as UTF-8, \'hh bytes as Windows-1252.
[[nodiscard]] std::optional<std::vector<RtfParagraph>> ReadRtf(std::string_view rtf);

}  // namespace Controls
