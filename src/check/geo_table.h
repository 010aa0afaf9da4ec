// Country of an address from the range files of Debian's tor-geoipdb ("lo,hi,CC" per line,
// IPv4 as decimal numbers, IPv6 as text), loaded once into sorted tables searched by halving.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Check {

inline constexpr const char* DefaultGeoIpV4 = "/usr/share/tor/geoip";
inline constexpr const char* DefaultGeoIpV6 = "/usr/share/tor/geoip6";

class GeoTable {
public:
    // Reads one file's text; lines that do not parse are counted, not fatal.
    void AddV4Text(std::string_view text);
    void AddV6Text(std::string_view text);
    // Sorts what was added; call once after the Add calls and before Country.
    void Finish();

    // Loads both files; a missing or unreadable file leaves its family empty and says so in Notes().
    [[nodiscard]] static GeoTable Load(const std::filesystem::path& v4File, const std::filesystem::path& v6File);

    // Two-letter code, or "" when the address is unknown, not an address, or the table lacks it.
    [[nodiscard]] std::string Country(std::string_view address) const;

    [[nodiscard]] bool Empty() const { return m_v4.empty() && m_v6.empty(); }
    [[nodiscard]] std::size_t BadLines() const { return m_badLines; }
    [[nodiscard]] const std::vector<std::string>& Notes() const { return m_notes; }

private:
    using V6 = std::array<std::uint8_t, 16>;
    struct V4Range {
        std::uint32_t lo, hi;
        std::array<char, 2> country;
    };
    struct V6Range {
        V6 lo, hi;
        std::array<char, 2> country;
    };
    std::vector<V4Range> m_v4;
    std::vector<V6Range> m_v6;
    std::size_t m_badLines = 0;
    std::vector<std::string> m_notes;
};

}  // namespace Check
