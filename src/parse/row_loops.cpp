// The shared row loops. Each loop's end conditions sit in one named place (LineEnd, RowGoesOn,
// GuardedEnd, IsField), so a change to when a loop ends is a change of one function.
#include "parse/row_loops.h"

#include <utility>

#include "parse/acceptance.h"
#include "parse/primitives.h"

namespace Parse {
namespace {

// Searches a marker in a text that a loop only narrows and searches ever further on. It
// remembers its last hit, or that there was none up to the end, so the same stretch of the
// page is not scanned again for every row. The text's buffer must stay alive and unchanged
// between calls (the loops hold their own copy of PageText).
class ForwardSearch {
public:
    explicit ForwardSearch(std::string_view marker) : m_marker(marker) {}

    long FindFrom(std::string_view text, long start) {
        if (m_marker.empty() || start < 0 || start > static_cast<long>(text.size())) {
            return -1;
        }
        const char* from = text.data() + start;
        if (m_from == nullptr || from < m_from || (m_hit != nullptr && m_hit < from)) {
            const long p = Parse::FindFrom(text, m_marker, start);
            m_hit = p < 0 ? nullptr : text.data() + p;
            m_from = from;
        }
        // A miss stays a miss: the loops never move the end of the text outwards.
        if (m_hit == nullptr || m_hit + m_marker.size() > text.data() + text.size()) {
            return -1;
        }
        return static_cast<long>(m_hit - text.data());
    }

private:
    std::string_view m_marker;
    const char* m_from = nullptr;  // where the last search started; null before the first
    const char* m_hit = nullptr;   // its result; null when it found nothing
};

// Where the row at the front of the text ends: the earlier of the delimiter and LF found from
// `start`, or the end of the text when neither follows.
long LineEnd(std::string_view text, long start, ForwardSearch& delimiter, ForwardSearch& lineFeed) {
    const long a = delimiter.FindFrom(text, start);
    const long b = lineFeed.FindFrom(text, start);
    if (a >= 0 && (b < 0 || a < b)) {
        return a;
    }
    return b >= 0 ? b : static_cast<long>(text.size());
}

// Whether RowLoop reads another row: the recipe's next position (taken before its cut)
// against the length of the cut text.
bool RowGoesOn(const PageText& text) {
    return !text.Empty();
}

}  // namespace

RowStep AcceptStep(Page& page) {
    return [&page](std::string& item) { return AcceptItem(page, item); };
}

void LineLoop(Page& page, const LineRule& rule, const RowStep& step) {
    // A copy that shares the buffer, so the remembered search positions stay valid.
    PageText text = page.PageText;
    const char delimiterByte = static_cast<char>(rule.delimiter);
    ForwardSearch delimiter(std::string_view(&delimiterByte, 1));
    ForwardSearch lineFeed("\n");
    long start = 0;
    while (start < text.Length()) {
        const long end = LineEnd(text.View(), start, delimiter, lineFeed);
        if (rule.rowCap > 0 && page.PageCount >= rule.rowCap) {
            break;
        }
        std::string item = text.Left(end);
        text.KeepMid(end);
        if (rule.trim == RemainderTrim::Left) {
            text.TrimLeft();
        } else {
            text.Trim();
        }
        Trim(item);
        if (!step(item)) {
            break;
        }
        if (rule.laterPassesFromOne) {
            start = 1;
        }
    }
    page.PageText = std::move(text);
}

void RowLoop(Page& page, const RowStart& start, const RowReader& read, const RowStep& step) {
    PageText& text = page.PageText;
    if (text.Empty()) {
        return;
    }
    for (;;) {
        const long lengthBefore = text.Length();
        const long r = start(text);
        if (r < 0) {
            return;
        }
        text.KeepMid(r);
        text.TrimLeft();
        std::optional<RowRead> row = read(text);
        if (!row || !step(row->item)) {
            return;
        }
        // A pass that consumed nothing would read the same row again for ever.
        if (!RowGoesOn(text) || text.Length() >= lengthBefore) {
            return;
        }
    }
}

void RowLoop(Page& page, std::string_view rowMarker, long n, const RowReader& read, const RowStep& step) {
    RowLoop(
        page,
        [rowMarker, n](const PageText& text) {
            const long r = text.Find(rowMarker);
            return r < 0 ? -1 : r + n;
        },
        read, step);
}

long GuardedEnd(long space, long close) {
    return space >= 0 && space < close ? space : close;
}

long SpaceGuard(std::string_view text, long from, long close) {
    return GuardedEnd(FindFrom(text, " ", from), close);
}

void SpanLoop(Page& page, const SpanRule& rule, const RowStep& step) {
    // A copy that shares the buffer, so the remembered search positions stay valid.
    const PageText text = page.PageText;
    const std::string_view view = text.View();
    const long itemFrom = rule.itemFrom.value_or(static_cast<long>(rule.open.size()));
    ForwardSearch open(rule.open);
    ForwardSearch close(rule.close);
    ForwardSearch space(" ");
    for (long pos = 0; pos < text.Length();) {
        const long p = open.FindFrom(view, pos);
        long q = close.FindFrom(view, p + rule.closeFrom);
        if (rule.guard) {
            q = GuardedEnd(space.FindFrom(view, p + rule.guard->offset), q);
        }
        if (!IsField(p, q)) {
            return;
        }
        if (rule.longSpan <= 0 || q - p < rule.longSpan) {
            std::string item = Substring(view, p + itemFrom, q - p - itemFrom);
            if (!step(item)) {
                return;
            }
        }
        pos = rule.next == SpanNext::AtClose ? q : q + 1;
    }
}

}  // namespace Parse
