// PageText: cuts move the window over the shared buffer, rewrites make a new buffer.
#include "parse/page_text.h"

#include <utility>

#include "parse/primitives.h"
#include "parse/text_cuts.h"

namespace Parse {

// Holds the page text as a shared, never-written buffer plus a [m_begin, m_end) window into it.
// Each cut asks a Cuts function for a Kept range relative to View(), and Keep narrows the window,
// so no bytes are copied. Rewrites build a new string, and Assign swaps in a fresh buffer with a
// full window. Searches and substrings run on View(), so their positions count from the window's
// start.
PageText::PageText(std::string text)
    : m_buffer(std::make_shared<const std::string>(std::move(text))), m_end(m_buffer->size()) {}

long PageText::FindFrom(std::string_view marker, long start) const {
    return Parse::FindFrom(View(), marker, start);
}

long PageText::ReverseFind(std::string_view marker) const {
    return Parse::ReverseFind(View(), marker);
}

void PageText::SkipPast(std::string_view marker) {
    Keep(Cuts::SkipPast(View(), marker));
}
void PageText::SkipTo(std::string_view marker) {
    Keep(Cuts::SkipTo(View(), marker));
}
void PageText::SkipAt(std::string_view marker, long n) {
    Keep(Cuts::SkipAt(View(), marker, n));
}
void PageText::CutBefore(std::string_view marker) {
    Keep(Cuts::CutBefore(View(), marker));
}
void PageText::CutAt(std::string_view marker, long n) {
    Keep(Cuts::CutAt(View(), marker, n));
}

std::string PageText::Substring(long p, long n) const {
    return Parse::Substring(View(), p, n);
}
std::string PageText::Mid(long p) const {
    return Parse::Mid(View(), p);
}
void PageText::KeepMid(long p) {
    Keep(Cuts::Mid(View(), p));
}
void PageText::KeepLeft(long n) {
    Keep(Cuts::Left(View(), n));
}

// ReplacedAll gives nothing when a is empty or absent, so the window and the shared buffer then
// stay as they are.
void PageText::ReplaceAll(std::string_view a, std::string_view b) {
    if (auto replaced = Cuts::ReplacedAll(View(), a, b)) {
        Assign(std::move(*replaced));
    }
}

void PageText::CollapseRepeats(std::string_view a, std::string_view b) {
    if (auto collapsed = Cuts::Collapsed(View(), a, b)) {
        Assign(std::move(*collapsed));
    }
}

void PageText::TrimLeft() {
    Keep(Cuts::TrimLeft(View()));
}
void PageText::TrimRight() {
    Keep(Cuts::TrimRight(View()));
}
void PageText::Trim() {
    Keep(Cuts::Trim(View()));
}

void PageText::Assign(std::string text) {
    *this = PageText(std::move(text));
}

// Kept is relative to the current window, so m_end must be set from the old m_begin before m_begin
// moves. For example, window [10,50) with kept {3,20} becomes [13,30).
void PageText::Keep(const Cuts::Kept& kept) {
    m_end = m_begin + kept.end;
    m_begin += kept.begin;
}

}  // namespace Parse
