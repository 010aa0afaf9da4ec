// The recheck schedule and the working-set rule, over sequences of check outcomes.
#include "pool/schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// "o" a working check, "x" a failed one, oldest first.
Pool::CheckHistory Replay(const std::string& outcomes) {
    Pool::CheckHistory history;
    for (char outcome : outcomes) {
        history = Pool::AfterCheck(history, outcome == 'x');
    }
    return history;
}

struct Case {
    const char* outcomes;
    bool working;
    std::chrono::seconds next;
};

TEST(Schedule, WorkingSetAndNextCheck) {
    const Case cases[] = {
        {"", false, 30min},  // never checked: due, and not working
        {"o", true, 30min},
        {"x", false, 1h},  // never worked: backs off at once
        // Failures inside the working set keep the working pace: the proxy is still served, so it
        // is confirmed or evicted within the half hour instead of hours later.
        {"ox", true, 30min},
        {"oooox", true, 30min},
        {"oooxx", true, 30min},
        {"oooxxx", true, 30min},  // three of six: not more than half
        // The back-off starts at the first failure out of the working set.
        {"oxx", false, 1h},
        {"ooooxxxx", false, 1h},  // the window slid: four of the last six failed
        {"ooooxxxxx", false, 2h},
        {"xxxxox", false, 1h},      // a success in between starts it over
        {"xxxxxxo", false, 30min},  // a success ends the back-off, but five of the last six failed
        {"xxxxxxooo", true, 30min},
        {"xxxxxx", false, 24h},
        {"oxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false, 24h},  // capped
        {"xxxxxoooooo", true, 30min},
    };
    for (const Case& c : cases) {
        const Pool::CheckHistory history = Replay(c.outcomes);
        EXPECT_EQ(Pool::InWorkingSet(history), c.working) << c.outcomes;
        EXPECT_EQ(Pool::NextCheckDelay(history), c.next) << c.outcomes;
        EXPECT_LE(history.count, Pool::HistoryLength) << c.outcomes;
    }
}

}  // namespace
