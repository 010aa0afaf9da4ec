// The text of one downloaded page as recipes work on it: a shared byte buffer plus the window
// of it that is still in play. Cutting moves the window (no copy); rewriting the whole text
// (ReplaceAll, decoding) makes a new buffer. So a page costs time linear in its size however
// many rows a recipe cuts off its front.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Parse {

namespace Cuts {
struct Kept;
}

// Copies share the buffer (the buffer is never written), so a copy is cheap and stays valid
// however the original is cut or rewritten afterwards.
class PageText {
public:
    PageText() = default;
    explicit PageText(std::string text);

    [[nodiscard]] std::string_view View() const { return {m_buffer->data() + m_begin, m_end - m_begin}; }
    [[nodiscard]] long Length() const { return static_cast<long>(m_end - m_begin); }
    [[nodiscard]] bool Empty() const { return m_begin == m_end; }
    [[nodiscard]] std::string Str() const { return std::string(View()); }

    // Position of marker at or after start; -1 when absent, when the marker is empty or start is
    // out of range.
    [[nodiscard]] long FindFrom(std::string_view marker, long start) const;
    [[nodiscard]] long Find(std::string_view marker) const { return FindFrom(marker, 0); }
    // Position of the last occurrence of marker; -1 when absent.
    [[nodiscard]] long ReverseFind(std::string_view marker) const;

    // The cuts of primitives.h: an absent marker leaves the text unchanged, positions clamp.
    void SkipPast(std::string_view marker);
    void SkipTo(std::string_view marker);
    void SkipAt(std::string_view marker, long n);
    void CutBefore(std::string_view marker);
    void CutAt(std::string_view marker, long n);

    // Clamped substrings (negative p or n count as 0; past the end stops at the end).
    [[nodiscard]] std::string Substring(long p, long n) const;
    [[nodiscard]] std::string Left(long n) const { return Substring(0, n); }
    [[nodiscard]] std::string Mid(long p) const;
    // Narrow the window in place: keep everything from p / keep the first n characters.
    void KeepMid(long p);
    void KeepLeft(long n);

    // As in primitives.h; a new buffer only when a occurs.
    void ReplaceAll(std::string_view a, std::string_view b);
    void CollapseRepeats(std::string_view a, std::string_view b);
    void TrimLeft();
    void TrimRight();
    void Trim();
    // Replace the whole text (a decoder's output, for example).
    void Assign(std::string text);

private:
    void Keep(const Cuts::Kept& kept);

    std::shared_ptr<const std::string> m_buffer = std::make_shared<const std::string>();
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

}  // namespace Parse
