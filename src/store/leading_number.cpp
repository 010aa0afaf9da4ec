#include "store/leading_number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace Store {

std::int64_t LeadingNumber(std::string_view text, std::int64_t limit) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at++] == '-';
    }
    // from_chars takes no sign and stops at the first non-digit, as wanted here.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error == std::errc::invalid_argument) {
        return 0;
    }
    const std::uint64_t ceiling = static_cast<std::uint64_t>(limit);
    const std::int64_t magnitude =
        error == std::errc::result_out_of_range ? limit : static_cast<std::int64_t>(std::min(value, ceiling));
    return negative ? -magnitude : magnitude;
}

}  // namespace Store
