// The harvest's random reordering: a fixed linear congruential generator that is never seeded
// from the clock, so the first harvest after every start repeats its order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// state = state * 214013 + 2531011 (mod 2^32); value = (state >> 16) & 32767; state starts at 1.
class RandomGenerator {
public:
    int Next();

private:
    std::uint32_t m_state = 1;
};

// For k = 1 .. n-1 exchanges position k with a random earlier position j < k (draws are
// widened past 32767 for long sequences), so with n >= 2 no text stays in its place.
void ShuffleTexts(std::vector<std::string>& texts, RandomGenerator& random);
// The same reordering of views (the refresh batches, whose texts the address tree owns).
void ShuffleTexts(std::vector<std::string_view>& texts, RandomGenerator& random);

}  // namespace Engine
