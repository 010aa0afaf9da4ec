// The harvest's setup: the offline demo web (plain and https sides) starts and stops again,
// however soon the stop follows the start.
#include "setup/harvest_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

namespace Setup {
namespace {

using namespace std::chrono_literals;

// A command that only looks at the queue (catalogue --demo) tears the demo web down at once; a
// stop that came before a server's thread was listening used to be lost and hang the program in
// its join, about one start in three. Many rounds meet that moment; a hang fails the test here
// instead of at the test runner's time-out.
TEST(DemoWeb, StopRightAfterStartEnds) {
    constexpr int Rounds = 300;
    auto rounds = std::async(std::launch::async, [] {
        for (int round = 0; round < Rounds; ++round) {
            SetupRequest request;
            request.demo = true;
            HarvestSetup setup;
            if (const auto error = PrepareHarvest(request, setup)) {
                return "round " + std::to_string(round) + ": " + *error;
            }
        }
        return std::string();
    });
    if (rounds.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "a demo web stopped right after its start never ended";
        std::_Exit(1);  // its stuck thread cannot be joined, so the process cannot end normally
    }
    EXPECT_EQ(rounds.get(), "");
}

}  // namespace
}  // namespace Setup
