// The leading number of a text: what counts as its number, and the clamp that keeps page
// counts, ports and range bounds from overflowing whatever a text says.
#include "store/leading_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(LeadingNumber, ReadsTheDigitsAtTheStartAndClampsToTheLimit) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        std::int64_t limit;
        std::int64_t expected;
    } cases[] = {
        {"42", 1000, 42},
        {"  \t\n42", 1000, 42},
        {"+42", 1000, 42},
        {"-42", 1000, -42},
        {"42 pages", 1000, 42},
        {"007", 1000, 7},
        {"", 1000, 0},
        {"pages 42", 1000, 0},
        {"-", 1000, 0},
        {"+-4", 1000, 0},
        {"- 4", 1000, 0},
        {"1000", 1000, 1000},
        {"1001", 1000, 1000},
        {"-1001", 1000, -1000},
        {"2147483648", 1000, 1000},
        {"99999999999999999999999", 1000, 1000},
        {"-99999999999999999999999", 1000, -1000},
        {"9223372036854775807", max, max},
        {"9223372036854775808", max, max},
        {"18446744073709551616", max, max},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Store::LeadingNumber(c.text, c.limit), c.expected) << '"' << c.text << "\" limit " << c.limit;
    }
}

}  // namespace
