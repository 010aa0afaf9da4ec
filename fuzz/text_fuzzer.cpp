// Fuzz target: the text operations and decoders of the parse module. The input gives a text and
// then a sequence of operations with their markers and numbers. Each operation runs on a
// PageText and on a std::string side by side and both must keep the same text; searches,
// substrings, decoders and the address test are checked against what their headers promise.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "parse/page_text.h"
#include "parse/primitives.h"

namespace {

using Fuzz::Require;

// ConsumeEnum picks uniformly from 0 to kMaxValue, so a new operation has to go before it and
// kMaxValue must move to the new last value.
enum class Op {
    SkipPast,
    SkipTo,
    SkipAt,
    CutBefore,
    CutAt,
    KeepMid,
    KeepLeft,
    ReplaceAll,
    CollapseRepeats,
    TrimLeft,
    TrimRight,
    Trim,
    DecodeDigitEntities,
    PercentDecode,
    Search,
    Substring,
    kMaxValue = Substring
};

// Operations may grow the text (ReplaceAll with a longer b); past this the run stops growing it.
constexpr std::size_t kMaxText = 1 << 16;

// Mostly a position near the text, sometimes any long at all (overflow at the extremes).
long Number(FuzzedDataProvider& in, long length) {
    // Two of the four cases reach the default branch, so half of the draws are a position near the
    // text.
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return in.ConsumeIntegral<long>();
        case 1:
            // The extremes make any p + n or length arithmetic in the code under test overflow if
            // it is unguarded.
            return in.PickValueInArray({LONG_MIN, LONG_MAX, LONG_MAX - 1, -1L});
        default:
            // With length 10 this draws from -2 to 12, just outside both ends of the text.
            return in.ConsumeIntegralInRange<long>(-2, length + 2);
    }
}

// A reference model for the searches: an empty marker or a start outside 0..size gives -1. A start
// equal to the size is allowed; for example, text "abc", marker "c", start 3 gives npos, hence -1.
long ExpectedFindFrom(std::string_view text, std::string_view marker, long start) {
    if (marker.empty() || start < 0 || start > static_cast<long>(text.size())) {
        return -1;
    }
    const std::size_t p = text.find(marker, static_cast<std::size_t>(start));
    return p == std::string_view::npos ? -1 : static_cast<long>(p);
}

void CheckSearches(const Parse::PageText& page, const std::string& text, std::string_view marker, long start) {
    const long found = ExpectedFindFrom(text, marker, start);
    Require(Parse::FindFrom(text, marker, start) == found, "FindFrom");
    Require(page.FindFrom(marker, start) == found, "PageText::FindFrom");
    Require(page.Find(marker) == ExpectedFindFrom(text, marker, 0), "PageText::Find");
    const std::size_t last = text.rfind(marker);
    // rfind of an empty marker would return the size, but the search functions must answer -1 for
    // it, as they do for no match.
    const long reverse = marker.empty() || last == std::string::npos ? -1 : static_cast<long>(last);
    Require(Parse::ReverseFind(text, marker) == reverse, "ReverseFind");
    Require(page.ReverseFind(marker) == reverse, "PageText::ReverseFind");
}

void CheckSubstrings(const Parse::PageText& page, const std::string& text, long p, long n) {
    // The model clamps a negative p to 0 and a large p to the size. For example, with "hello", p 3
    // and n 10, begin is 3 and count is 2, which gives "lo".
    const std::size_t begin = p <= 0 ? 0 : std::min(static_cast<std::size_t>(p), text.size());
    // text.size() - begin cannot wrap, because begin was clamped to at most the size.
    const std::size_t count = n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), text.size() - begin);
    const std::string expected = text.substr(begin, count);
    Require(Parse::Substring(text, p, n) == expected, "Substring");
    Require(page.Substring(p, n) == expected, "PageText::Substring");
    Require(Parse::Mid(text, p) == text.substr(begin), "Mid");
    Require(page.Mid(p) == text.substr(begin), "PageText::Mid");
    const std::string left = text.substr(0, n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), text.size()));
    Require(Parse::Left(text, n) == left, "Left");
    Require(page.Left(n) == left, "PageText::Left");
}

// The reference for IsProxyAddress, checked after every operation: at most 22 characters, exactly
// three dots, and nothing but digits, dots and colons.
bool IsAddressShaped(std::string_view text) {
    return text.size() <= 22 && std::count(text.begin(), text.end(), '.') == 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; });
}

// The decoders only ever shorten a text, and leave one without '&#' / '%' as it is.
void CheckDecoded(const std::string& before, const std::string& after, char lead) {
    Require(after.size() <= before.size(), "a decoder lengthened its text");
    if (before.find(lead) == std::string::npos) {
        Require(after == before, "a decoder changed a text without escapes");
    }
}

void Apply(Op op, FuzzedDataProvider& in, Parse::PageText& page, std::string& text) {
    // The marker is consumed for every operation, even those that ignore it, such as the trims.
    const std::string marker = in.ConsumeRandomLengthString(24);
    switch (op) {
        case Op::SkipPast:
            page.SkipPast(marker);
            Parse::SkipPast(text, marker);
            break;
        case Op::SkipTo:
            page.SkipTo(marker);
            Parse::SkipTo(text, marker);
            break;
        case Op::SkipAt: {
            // n is drawn once and handed to both forms, so they see the same argument.
            const long n = Number(in, page.Length());
            page.SkipAt(marker, n);
            Parse::SkipAt(text, marker, n);
            break;
        }
        case Op::CutBefore:
            page.CutBefore(marker);
            Parse::CutBefore(text, marker);
            break;
        case Op::CutAt: {
            const long n = Number(in, page.Length());
            page.CutAt(marker, n);
            Parse::CutAt(text, marker, n);
            break;
        }
        case Op::KeepMid: {
            const long p = Number(in, page.Length());
            page.KeepMid(p);
            // KeepMid on PageText must keep exactly what Mid returns; likewise KeepLeft must match
            // Left.
            text = Parse::Mid(text, p);
            break;
        }
        case Op::KeepLeft: {
            const long n = Number(in, page.Length());
            page.KeepLeft(n);
            text = Parse::Left(text, n);
            break;
        }
        case Op::ReplaceAll:
        case Op::CollapseRepeats: {
            const std::string b = in.ConsumeRandomLengthString(8);
            // The operation is skipped for both forms when the text length times b's length would
            // pass kMaxText. For example, 40000 bytes with a 2-byte b gives 80000, so it is
            // skipped. Skipping both forms keeps them equal.
            if (text.size() * std::max<std::size_t>(b.size(), 1) > kMaxText) {
                break;
            }
            if (op == Op::ReplaceAll) {
                page.ReplaceAll(marker, b);
                Parse::ReplaceAll(text, marker, b);
            } else {
                page.CollapseRepeats(marker, b);
                Parse::CollapseRepeats(text, marker, b);
            }
            // Every pass of a shorter b shortens the text, so collapsing goes on until no a is left.
            if (op == Op::CollapseRepeats && !marker.empty() && b.size() < marker.size()) {
                Require(text.find(marker) == std::string::npos, "CollapseRepeats left its marker");
            }
            break;
        }
        case Op::TrimLeft:
            page.TrimLeft();
            Parse::TrimLeft(text);
            // Each trim's own check follows its run, and the loop then compares the two forms.
            Require(text.empty() || !Parse::IsTrimSpace(text.front()), "TrimLeft");
            break;
        case Op::TrimRight:
            page.TrimRight();
            Parse::TrimRight(text);
            Require(text.empty() || !Parse::IsTrimSpace(text.back()), "TrimRight");
            break;
        case Op::Trim:
            page.Trim();
            Parse::Trim(text);
            Require(text.empty() || (!Parse::IsTrimSpace(text.front()) && !Parse::IsTrimSpace(text.back())), "Trim");
            break;
        case Op::DecodeDigitEntities: {
            // The decoders run on the std::string only; the PageText is reassigned from the
            // result, so the comparison afterwards cannot tell the forms apart here.
            std::string decoded = Parse::DecodeDigitEntities(text);
            CheckDecoded(text, decoded, '&');
            page.Assign(decoded);
            text = std::move(decoded);
            break;
        }
        case Op::PercentDecode: {
            std::string decoded = Parse::PercentDecode(text);
            CheckDecoded(text, decoded, '%');
            page.Assign(decoded);
            text = std::move(decoded);
            break;
        }
        case Op::Search:
            // Search and Substring leave the text unchanged and only check results against the
            // models.
            CheckSearches(page, text, marker, Number(in, page.Length()));
            break;
        case Op::Substring: {
            const long p = Number(in, page.Length());
            CheckSubstrings(page, text, p, Number(in, page.Length()));
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The first string sets the starting text; every remaining byte drives operations until the
    // provider runs out.
    std::string text = in.ConsumeRandomLengthString(kMaxText);
    Parse::PageText page(text);
    // This copy is taken before any operation and compared at the end.
    const Parse::PageText original = page;
    const std::string originalText = text;

    while (in.remaining_bytes() > 0) {
        Apply(in.ConsumeEnum<Op>(), in, page, text);
        // After every operation, three checks run: the two forms hold the same bytes, they agree
        // on length and emptiness, and IsProxyAddress agrees with the model on the current text.
        Require(page.View() == text, "PageText and std::string forms disagree");
        Require(page.Length() == static_cast<long>(text.size()) && page.Empty() == text.empty(), "PageText length");
        Require(Parse::IsProxyAddress(text) == IsAddressShaped(text), "IsProxyAddress");
    }
    // Copies share the buffer, which no operation writes.
    Require(original.View() == originalText, "a PageText copy changed with its original");
    // This runs once, on the final text; all_of over an empty text is true, so IsAllDigits must
    // accept an empty text.
    Require(
        Parse::IsAllDigits(text) == std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }),
        "IsAllDigits");
    return 0;
}
