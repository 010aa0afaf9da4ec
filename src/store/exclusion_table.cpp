// Reading "exclude.txt" into the four sets of excluded ranges, and the prefix test of a
// candidate against them. The loader builds a private ExclusionSets and publishes it by swapping
// one pointer, so readers never see a set that is being changed.
#include "store/exclusion_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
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

// Fills one ExclusionSets, counting texts against the table's limit; without sets it fills
// nothing, and a read only finds out which lines are unusable.
class SetsBuilder {
public:
    SetsBuilder(ExclusionSets* sets, std::size_t maxEntries) : m_maxEntries(maxEntries) {
        if (sets != nullptr) {
            m_bySize = {&sets->PrefixTree1, &sets->PrefixTree2, &sets->PrefixTree3, &sets->AddressSet};
        }
    }

    [[nodiscard]] bool Filling() const { return m_bySize[0] != nullptr; }
    [[nodiscard]] bool Full() const { return Filling() && m_count >= m_maxEntries; }

    // `level` 0..2 are the "a.", "a.b.", "a.b.c." prefix sets, 3 the whole addresses.
    void Add(std::size_t level, std::string text) {
        if (Filling() && !Full() && m_bySize[level]->Insert(std::move(text))) {
            ++m_count;
        }
    }

private:
    std::array<CStringTree*, 4> m_bySize{};
    std::size_t m_maxEntries;
    std::size_t m_count = 0;
};

// What makes a line unusable; nothing for a line that was used.
using Unusable = std::optional<std::string>;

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
Unusable AddRange(SetsBuilder& builder, std::size_t field, std::string_view prefix, std::string_view range) {
    std::string bounds;
    for (char c : range) {
        if (c != '[' && c != ']') {
            bounds += c;
        }
    }
    const std::size_t dash = bounds.find('-');
    if (dash == std::string::npos) {
        return "the range " + std::string(range) + " has no dash ([x-y])";
    }
    const std::int64_t first = LeadingNumber(std::string_view(bounds).substr(0, dash), kNumberCeiling);
    const std::int64_t last = LeadingNumber(std::string_view(bounds).substr(dash + 1), kNumberCeiling);
    if (first > last) {
        return "the range " + std::string(range) + " is empty (its first bound is above its last)";
    }
    if (field > 0 && first == 0 && last == 255) {
        builder.Add(field - 1, std::string(prefix));
        return std::nullopt;
    }
    const std::string_view suffix = field < 3 ? "." : "";
    for (std::int64_t value = first; value <= last && builder.Filling() && !builder.Full(); ++value) {
        std::string text(prefix);
        text += std::to_string(value);
        text += suffix;
        builder.Add(field, std::move(text));
    }
    return std::nullopt;
}

// One cleaned line: split at dots from the left up to the first range field; without one the
// line must have four fields, the last being everything after the third dot.
Unusable AddEntry(SetsBuilder& builder, std::string_view line) {
    std::size_t start = 0;
    for (std::size_t field = 0; field < 3; ++field) {
        const std::size_t dot = line.find('.', start);
        const std::string_view text = line.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (dot == std::string_view::npos) {
            return text.find('[') != std::string_view::npos
                       ? "a range field must be followed by a dot and the remaining fields"
                       : "an address needs four fields (a.b.c.d)";
        }
        if (text.find('[') != std::string_view::npos) {
            return AddRange(builder, field, line.substr(0, start), text);
        }
        start = dot + 1;
    }
    const std::string_view last = line.substr(start);
    if (last.find('[') != std::string_view::npos) {
        return AddRange(builder, 3, line.substr(0, start), last);
    }
    builder.Add(3, std::string(line));
    return std::nullopt;
}

// An IPv4 prefix "a.b.c.d/n". The sets hold whole octets, so the prefix becomes the blocks of the
// octet it ends in: /8 is one "a.", /12 sixteen "a.b.", /30 four addresses (at most 256 texts).
// Bits past the prefix length are ignored, as routing tables do.
Unusable AddCidr(SetsBuilder& builder, std::string_view line) {
    const std::size_t slash = line.find('/');
    const std::string address(line.substr(0, slash));
    const std::string_view lengthText = line.substr(slash + 1);
    unsigned length = 0;
    const auto [end, error] = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    in_addr parsed{};
    // inet_pton takes only four decimal octets without leading zeros: the form candidates have.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1 || lengthText.empty() || error != std::errc{} ||
        end != lengthText.data() + lengthText.size() || length > 32) {
        return std::string("not an IPv4 prefix a.b.c.d/n with n from 0 to 32");
    }
    const std::uint32_t mask = length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
    const std::uint32_t first = ntohl(parsed.s_addr) & mask;
    const unsigned octets = std::max(1u, (length + 7) / 8);  // the octets each text holds
    const std::uint32_t step = std::uint32_t{1} << (32 - 8 * octets);
    const std::uint32_t count = std::uint32_t{1} << (8 * octets - length);
    for (std::uint32_t i = 0; i < count && builder.Filling(); ++i) {
        const std::uint32_t value = first + i * step;
        std::string text;
        for (unsigned octet = 0; octet < octets; ++octet) {
            text += std::to_string((value >> (24 - 8 * octet)) & 0xff);
            if (octet + 1 < 4) {
                text += '.';
            }
        }
        builder.Add(octets - 1, std::move(text));
    }
    return std::nullopt;
}

// One piece of the file, as the cleaning steps leave it: nothing for a blank line or a comment,
// else an entry added to the builder, or why the line cannot be used.
Unusable AddLine(SetsBuilder& builder, std::string_view piece) {
    const std::string line = CleanLine(piece);
    if (line.find('#') != std::string::npos) {
        return std::nullopt;
    }
    if (line.empty()) {
        // Everything from the first space is comment: an entry after leading blanks is lost.
        const std::size_t text = piece.find_first_not_of(" \t\r\n\v\f");
        if (text != std::string_view::npos && piece[text] != '#') {
            return std::string("begins with a space (an entry must start the line; text after a space is comment)");
        }
        return std::nullopt;
    }
    if (line.find('/') != std::string::npos) {
        return AddCidr(builder, line);
    }
    if (!HasEntryCharactersOnly(line)) {
        return "\"" + line + "\" is not an address, a range (a.b.c.[x-y]) or a prefix (a.b.c.d/n)";
    }
    return AddEntry(builder, line);
}

// Reads every line of `in` into the builder; each unusable line goes to `problems` (when given)
// with its number. False when reading failed.
bool ReadLines(std::FILE* in, SetsBuilder& builder, std::vector<ExclusionProblem>* problems) {
    char piece[kPieceBuffer];
    std::size_t lineNumber = 1;
    while (!builder.Full() && std::fgets(piece, kPieceBuffer, in)) {
        const std::string_view text(piece);
        if (Unusable reason = AddLine(builder, text); reason && problems != nullptr) {
            problems->push_back({lineNumber, std::move(*reason)});
        }
        if (text.ends_with('\n')) {
            ++lineNumber;
        }
    }
    return std::ferror(in) == 0;
}

}  // namespace

ExclusionTable::ExclusionTable(std::size_t maxEntries)
    : m_maxEntries(maxEntries), m_sets(std::make_shared<const ExclusionSets>()) {}

bool ExclusionTable::Load(const std::filesystem::path& file, std::vector<ExclusionProblem>* problems) {
    FilePtr in(std::fopen(file.c_str(), "r"));
    if (!in) {
        return false;
    }
    auto sets = std::make_shared<ExclusionSets>();
    SetsBuilder builder(sets.get(), m_maxEntries);
    // A path that opens but cannot be read (a folder) publishes nothing.
    if (!ReadLines(in.get(), builder, problems)) {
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

std::vector<std::string> ExclusionFileProblems(const std::filesystem::path& file) {
    std::vector<std::string> messages;
    FilePtr in(std::fopen(file.c_str(), "r"));
    if (!in) {
        return messages;
    }
    SetsBuilder checkOnly(nullptr, 0);
    std::vector<ExclusionProblem> problems;
    if (ReadLines(in.get(), checkOnly, &problems)) {
        for (const ExclusionProblem& problem : problems) {
            messages.push_back(file.string() + ":" + std::to_string(problem.line) + ": " + problem.reason +
                               " (line ignored)");
        }
    }
    return messages;
}

int ExclusionLoader(ExclusionTable& table, std::filesystem::path file) {
    return table.Load(file) ? 1 : 0;
}

}  // namespace Store
