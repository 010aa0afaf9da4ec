// The generator and the in-place reordering used for the queue, the refresh batches and the
// reserve items.
#include "engine/shuffle.h"

#include <utility>

namespace Engine {

int RandomGenerator::Next() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & 32767u);
}

namespace {

template <class Text>
void Shuffle(std::vector<Text>& texts, RandomGenerator& random) {
    for (std::size_t k = 1; k < texts.size(); ++k) {
        std::uint64_t r = static_cast<std::uint64_t>(random.Next());
        if (k > 32767) {
            std::uint64_t m = 32767;
            while (m < k) {
                r = r * 32768 + 32767;
                m = m * 32768 + 32767;
            }
        }
        std::swap(texts[k], texts[r % k]);
    }
}

}  // namespace

void ShuffleTexts(std::vector<std::string>& texts, RandomGenerator& random) {
    Shuffle(texts, random);
}

void ShuffleTexts(std::vector<std::string_view>& texts, RandomGenerator& random) {
    Shuffle(texts, random);
}

}  // namespace Engine
