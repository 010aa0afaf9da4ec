// A count with its noun.
#include "store/count_text.h"

namespace Store {

std::string CountOf(std::int64_t count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

}  // namespace Store
