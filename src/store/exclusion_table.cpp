// Reading "exclude.txt" into the four sets of excluded ranges, and the prefix test of a
// candidate against them. The loader builds a private ExclusionSets and publishes it by swapping
// one pointer, so readers never see a set that is being changed.
#include "store/exclusion_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "store/leading_number.h"

namespace Store {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A line is read in pieces of at most 499 characters; each piece is handled as a line.
constexpr int kPieceBuffer = 500;

// Far above any octet, low enough that the arithmetic below cannot overflow.
constexpr std::int64_t kNumberCeiling = std::int64_t{1} << 40;

// Fills one ExclusionSets, counting texts against the table's limit.
class SetsBuilder {
public:
    SetsBuilder(ExclusionSets& sets, std::size_t maxEntries)
        : m_bySize{&sets.PrefixTree1, &sets.PrefixTree2, &sets.PrefixTree3, &sets.AddressSet},
          m_maxEntries(maxEntries) {}

    [[nodiscard]] bool Full() const { return m_count >= m_maxEntries; }

    // `level` 0..2 are the "a.", "a.b.", "a.b.c." prefix sets, 3 the whole addresses.
    void Add(std::size_t level, std::string text) {
        if (!Full() && m_bySize[level]->Insert(std::move(text))) {
            ++m_count;
        }
    }

private:
    std::array<CStringTree*, 4> m_bySize;
    std::size_t m_maxEntries;
    std::size_t m_count = 0;
};

// Drops everything from the first space, removes TABs and trims white space at both ends.
std::string CleanLine(std::string_view piece) {
    piece = piece.substr(0, piece.find(' '));
    std::string text;
    text.reserve(piece.size());
    for (char c : piece) {
        if (c != '\t') {
            text += c;
        }
    }
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Digits, dots, dashes and brackets only (the empty text passes).
bool HasEntryCharactersOnly(std::string_view text) {
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '.' && c != '-' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

// A range field at position `field` (0..3) after the text `prefix` ("", "a.", "a.b." or
// "a.b.c."). A full [0-255] past the first field stands for the whole block of the prefix.
void AddRange(SetsBuilder& builder, std::size_t field, std::string_view prefix, std::string_view range) {
    std::string bounds;
    for (char c : range) {
        if (c != '[' && c != ']') {
            bounds += c;
        }
    }
    const std::size_t dash = bounds.find('-');
    if (dash == std::string::npos) {
        return;
    }
    const std::int64_t first = LeadingNumber(std::string_view(bounds).substr(0, dash), kNumberCeiling);
    const std::int64_t last = LeadingNumber(std::string_view(bounds).substr(dash + 1), kNumberCeiling);
    if (field > 0 && first == 0 && last == 255) {
        builder.Add(field - 1, std::string(prefix));
        return;
    }
    const std::string_view suffix = field < 3 ? "." : "";
    for (std::int64_t value = first; value <= last && !builder.Full(); ++value) {
        std::string text(prefix);
        text += std::to_string(value);
        text += suffix;
        builder.Add(field, std::move(text));
    }
}

// One cleaned line: split at dots from the left up to the first range field; without one the
// line must have four fields, the last being everything after the third dot.
void AddEntry(SetsBuilder& builder, std::string_view line) {
    std::size_t start = 0;
    for (std::size_t field = 0; field < 3; ++field) {
        const std::size_t dot = line.find('.', start);
        const std::string_view text = line.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (dot == std::string_view::npos) {
            return;
        }
        if (text.find('[') != std::string_view::npos) {
            AddRange(builder, field, line.substr(0, start), text);
            return;
        }
        start = dot + 1;
    }
    const std::string_view last = line.substr(start);
    if (last.find('[') != std::string_view::npos) {
        AddRange(builder, 3, line.substr(0, start), last);
        return;
    }
    builder.Add(3, std::string(line));
}

}  // namespace

ExclusionTable::ExclusionTable(std::size_t maxEntries)
    : m_maxEntries(maxEntries), m_sets(std::make_shared<const ExclusionSets>()) {}

bool ExclusionTable::Load(const std::filesystem::path& file) {
    FilePtr in(std::fopen(file.c_str(), "r"));
    if (!in) {
        return false;
    }
    auto sets = std::make_shared<ExclusionSets>();
    SetsBuilder builder(*sets, m_maxEntries);
    char piece[kPieceBuffer];
    while (!builder.Full() && std::fgets(piece, kPieceBuffer, in.get())) {
        const std::string line = CleanLine(piece);
        if (line.find('#') == std::string::npos && HasEntryCharactersOnly(line)) {
            AddEntry(builder, line);
        }
    }
    // A path that opens but cannot be read (a folder) publishes nothing.
    if (std::ferror(in.get())) {
        return false;
    }
    const std::lock_guard lock(m_lock);
    m_sets = std::move(sets);
    return true;
}

std::shared_ptr<const ExclusionSets> ExclusionTable::Current() const {
    const std::lock_guard lock(m_lock);
    return m_sets;
}

bool ExclusionTable::IsExcluded(std::string_view candidate) const {
    const std::shared_ptr<const ExclusionSets> sets = Current();
    // Every text looked up is a prefix of the candidate: "a.", "a.b.", "a.b.c.", "a.b.c.d".
    const std::array<const CStringTree*, 3> prefixTrees{&sets->PrefixTree1, &sets->PrefixTree2, &sets->PrefixTree3};
    std::size_t next = 0;
    for (const CStringTree* tree : prefixTrees) {
        const std::size_t dot = candidate.find('.', next);
        if (dot == std::string_view::npos) {
            return false;
        }
        next = dot + 1;
        if (tree->Lookup(candidate.substr(0, next))) {
            return true;
        }
    }
    const std::size_t colon = candidate.find(':', next);
    if (colon == std::string_view::npos) {
        return false;
    }
    return sets->AddressSet.Lookup(candidate.substr(0, colon)) != nullptr;
}

int ExclusionLoader(ExclusionTable& table, std::filesystem::path file) {
    return table.Load(file) ? 1 : 0;
}

}  // namespace Store
