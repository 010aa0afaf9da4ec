// A count with its noun in the right number ("1 line", "2 lines"), for every message that prints one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Store {

// "1 line", "0 lines", "12 lines": `one` for exactly one, `many` for every other count.
[[nodiscard]] std::string CountOf(std::int64_t count, std::string_view one, std::string_view many);

}  // namespace Store
