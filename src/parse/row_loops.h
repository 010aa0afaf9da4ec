// The row loops that cut a page into candidate rows, shared by every recipe family: LineLoop,
// RowLoop and SpanLoop, and the field rule SpaceGuard. A recipe gives its markers and offsets
// and a RowStep (its item steps and acceptance); the acceptance's result ends the loop. Every
// loop consumes text in each pass, so none can run for ever, and the searches of LineLoop and
// SpanLoop scan each stretch of the page once, so a page costs time linear in its size.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "parse/page.h"

namespace Parse {

// What a recipe does with one row's ItemText: its item steps, then an acceptance. False ends
// the loop. A step works on the item only; it must not change PageText.
using RowStep = std::function<bool(std::string& item)>;

// The step of rows that need no item steps: AcceptItem.
RowStep AcceptStep(Page& page);

// A field from p to q is read only when both were found and p < q.
inline bool IsField(long p, long q) {
    return p >= 0 && q >= 0 && p < q;
}

// ---- LineLoop ----

// The line end besides LF. Both are white space, so the remainder trim removes the line end
// and every pass consumes text.
enum class LineDelimiter : char { CR = '\r', Tab = '\t' };
enum class RemainderTrim { Left, Both };

struct LineRule {
    LineDelimiter delimiter = LineDelimiter::CR;
    RemainderTrim trim = RemainderTrim::Both;
    // The "from 1" form: every pass after the first searches the line end from position 1 and
    // runs only while 1 is inside the remaining text.
    bool laterPassesFromOne = false;
    // When above 0: once a row end was found, the loop ends if PageCount has reached this cap;
    // that row is not read.
    int rowCap = 0;
};

// Rows are the lines of PageText: each ends at the earlier of the delimiter and LF, or at the
// end of the text, so a last line is read whether a line end follows it or not. ItemText is
// the line, trimmed; PageText keeps the rest from the line end on, trimmed as the rule says.
// Runs while PageText is not empty.
void LineLoop(Page& page, const LineRule& rule, const RowStep& step);

// ---- RowLoop ----

// One row as the recipe read it at the front of PageText.
struct RowRead {
    std::string item;
};
// Where the next row starts in PageText: the position to cut at (row marker plus the recipe's
// offset), or -1 when no row follows, which ends the loop.
using RowStart = std::function<long(const PageText& text)>;
// Reads one row at the front of PageText and may cut PageText behind its field; nothing when
// the field is not valid, which ends the loop.
using RowReader = std::function<std::optional<RowRead>(PageText& text)>;

// PageText is cut at each row start and trimmed at the left, then the reader reads the row and
// the step takes its item. Runs while text remains after the reader's cut.
void RowLoop(Page& page, const RowStart& start, const RowReader& read, const RowStep& step);
// The row starts at Find(rowMarker) + n.
void RowLoop(Page& page, std::string_view rowMarker, long n, const RowReader& read, const RowStep& step);

// ---- SpaceGuard ----

// A field ends at the earlier of its close marker and a space; a missing space changes nothing,
// so a last row with no space after it keeps its close marker and is read.

// The end of a field that closes at `close`, with the space searched from `from`.
[[nodiscard]] long SpaceGuard(std::string_view text, long from, long close);
// The same rule for a space position the caller found (-1 when none).
[[nodiscard]] long GuardedEnd(long space, long close);

// ---- SpanLoop ----

struct SpaceGuardRule {
    long offset = 10;  // the space is searched from p + offset
};

enum class SpanNext { AtClose, AfterClose };

struct SpanRule {
    std::string_view open;
    std::string_view close;
    long closeFrom = 0;                           // k: close is searched from p + k
    std::optional<long> itemFrom = std::nullopt;  // ItemText starts at p + itemFrom; length(open) when unset
    std::optional<SpaceGuardRule> guard = std::nullopt;
    SpanNext next = SpanNext::AtClose;  // the next pass searches from q or from q + 1
    long longSpan = 0;                  // above 0: a span with q - p >= longSpan yields nothing, counts nothing
};

// PageText is not cut. From pos = 0 while pos is below the text's length: p = FindFrom(open,
// pos), q = FindFrom(close, p + closeFrom), the guard; an invalid field ends the loop;
// ItemText = Substring(p + itemFrom, q - p - itemFrom), the step; pos moves to q or q + 1.
void SpanLoop(Page& page, const SpanRule& rule, const RowStep& step);

}  // namespace Parse
