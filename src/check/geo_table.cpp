// Range files of tor-geoipdb read into sorted tables.
#include "check/geo_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>

namespace Check {
namespace {

// The shipped files hold about 400,000 lines; a file beyond this is not a range file and would
// only cost memory (each range costs 10 to 34 bytes).
constexpr std::size_t MaxRanges = 4'000'000;

template <typename OnLine>
void ForEachLine(std::string_view text, OnLine onLine) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() != '#') {
            onLine(line);
        }
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

// Splits "a,b,CC" into its three fields; false when the shape is wrong.
bool SplitRange(std::string_view line, std::string_view& lo, std::string_view& hi, std::array<char, 2>& country) {
    const auto first = line.find(',');
    const auto second = first == std::string_view::npos ? first : line.find(',', first + 1);
    if (second == std::string_view::npos || line.size() - second - 1 != 2) {
        return false;
    }
    lo = line.substr(0, first);
    hi = line.substr(first + 1, second - first - 1);
    country = {line[second + 1], line[second + 2]};
    return true;
}

bool ParseV4Number(std::string_view text, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

template <typename Address>
bool ParseText(int family, std::string_view text, Address& address) {
    // inet_pton needs a terminated string; addresses are short, longer text is not one.
    char buffer[64];
    if (text.size() >= sizeof buffer) {
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
    return inet_pton(family, buffer, &address) == 1;
}

bool Known(const std::array<char, 2>& country) {
    return country[0] != '?';
}

// Pieces a file is read in: the shipped files are 10 and 16 MB, and holding one whole beside its
// table would double the memory a check needs.
constexpr std::size_t ReadPieceBytes = 256 * 1024;

// Feeds the file to `add` in pieces that end at a line's end; false when it cannot be read.
template <typename Add>
bool ReadInLines(const std::filesystem::path& file, Add add) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string piece;
    std::string carried;  // the unfinished last line of the previous piece
    while (in) {
        piece.resize(ReadPieceBytes);
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.resize(static_cast<std::size_t>(in.gcount()));
        if (piece.empty()) {
            break;
        }
        const auto lastEnd = piece.rfind('\n');
        if (lastEnd == std::string::npos) {
            carried += piece;
            continue;
        }
        carried.append(piece, 0, lastEnd + 1);
        add(std::string_view(carried));
        carried.assign(piece, lastEnd + 1);
    }
    add(std::string_view(carried));
    return !in.bad();
}

}  // namespace

void GeoTable::AddV4Text(std::string_view text) {
    ForEachLine(text, [this](std::string_view line) {
        std::string_view lo, hi;
        V4Range range{};
        if (m_v4.size() >= MaxRanges || !SplitRange(line, lo, hi, range.country) || !ParseV4Number(lo, range.lo) ||
            !ParseV4Number(hi, range.hi) || range.lo > range.hi) {
            ++m_badLines;
            return;
        }
        m_v4.push_back(range);
    });
}

void GeoTable::AddV6Text(std::string_view text) {
    ForEachLine(text, [this](std::string_view line) {
        std::string_view lo, hi;
        V6Range range{};
        if (m_v6.size() >= MaxRanges || !SplitRange(line, lo, hi, range.country) ||
            !ParseText(AF_INET6, lo, range.lo) || !ParseText(AF_INET6, hi, range.hi) || range.hi < range.lo) {
            ++m_badLines;
            return;
        }
        m_v6.push_back(range);
    });
}

void GeoTable::Finish() {
    m_v4.shrink_to_fit();
    m_v6.shrink_to_fit();
    std::sort(m_v4.begin(), m_v4.end(), [](const V4Range& a, const V4Range& b) { return a.lo < b.lo; });
    std::sort(m_v6.begin(), m_v6.end(), [](const V6Range& a, const V6Range& b) { return a.lo < b.lo; });
}

GeoTable GeoTable::Load(const std::filesystem::path& v4File, const std::filesystem::path& v6File) {
    GeoTable table;
    for (const auto& [file, v4] : {std::pair{v4File, true}, std::pair{v6File, false}}) {
        if (file.empty()) {
            continue;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            table.m_notes.push_back("no country: " + file.string() + " not found (Debian package tor-geoipdb)");
            continue;
        }
        const bool read = ReadInLines(
            file, [&table, v4 = v4](std::string_view text) { v4 ? table.AddV4Text(text) : table.AddV6Text(text); });
        if (!read) {
            table.m_notes.push_back("no country: " + file.string() + " could not be read");
        }
    }
    table.Finish();
    return table;
}

std::string GeoTable::Country(std::string_view address) const {
    in_addr v4{};
    if (ParseText(AF_INET, address, v4)) {
        const std::uint32_t value = ntohl(v4.s_addr);
        auto after = std::upper_bound(m_v4.begin(), m_v4.end(), value,
                                      [](std::uint32_t v, const V4Range& range) { return v < range.lo; });
        if (after == m_v4.begin() || value > std::prev(after)->hi || !Known(std::prev(after)->country)) {
            return {};
        }
        return {std::prev(after)->country.data(), 2};
    }
    V6 v6{};
    if (ParseText(AF_INET6, address, v6)) {
        auto after = std::upper_bound(m_v6.begin(), m_v6.end(), v6,
                                      [](const V6& v, const V6Range& range) { return v < range.lo; });
        if (after == m_v6.begin() || std::prev(after)->hi < v6 || !Known(std::prev(after)->country)) {
            return {};
        }
        return {std::prev(after)->country.data(), 2};
    }
    return {};
}

}  // namespace Check
