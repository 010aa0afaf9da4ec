// The one reading of a number that leads a text (a page count in a page, a port, a bound of an
// exclusion range): checked, and clamped to a limit its caller names.
#pragma once

#include <cstdint>
#include <string_view>

namespace Store {

// The decimal number at the start of text: leading white space, an optional sign, then digits;
// 0 when no digit follows. A value beyond limit (which must be positive) gives limit with its
// sign, so no text can overflow or exceed what the caller is ready to handle.
[[nodiscard]] std::int64_t LeadingNumber(std::string_view text, std::int64_t limit);

}  // namespace Store
