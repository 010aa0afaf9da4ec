// The acceptance sequence: which candidates count, where they go, the page's item cap, and one
// item offered by two pages at once.
#include "parse/acceptance.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_sink.h"

namespace Parse {
namespace {

using TestSupport::PageBench;

// Excludes 10.1.2.3 and all of 6.0.0.0/8.
constexpr const char* kExclusions = "10.1.2.3\n[6-6].0.0.0\n";
// The seed is put into the sink before every judgment. Offering it therefore gives Duplicate, yet
// it still adds one to validCount.
constexpr const char* kSeed = "9.9.9.9:80";

// pageCount counts items the page took. validCount counts candidates that parsed as addresses,
// duplicates and excluded ones included; a malformed candidate counts in neither.
struct Outcome {
    int pageCount;
    int validCount;
    std::vector<std::string> listed;
    std::vector<std::string> reserved;
};

// Each call builds a fresh bench with the exclusions and the seed, then runs accept once. It
// copies out the observer's verdicts and returns the counters with the sink's new and reserve
// lists.
Outcome Judge(const std::function<void(Page&)>& accept, std::vector<std::pair<std::string, Verdict>>* verdicts) {
    PageBench bench("");
    bench.Exclude(kExclusions);
    bench.sink.Seed(kSeed);
    accept(bench.page);
    *verdicts = bench.observer.candidates;
    return {bench.page.PageCount, bench.page.ValidCount, bench.sink.NewItems(), bench.sink.ReserveItems()};
}

using Accept = std::function<void(Page&, const std::string&)>;

TEST(AcceptanceTest, VerdictsAndCounters) {
    const Accept full = [](Page& page, const std::string& item) { (void)AcceptItem(page, item); };
    const Accept joined = [](Page& page, const std::string& item) { (void)AcceptJoinedItem(page, item); };
    const Accept looseDot = [](Page& page, const std::string& item) { (void)AcceptItemLoose(page, item, '.'); };
    const Accept looseColon = [](Page& page, const std::string& item) { (void)AcceptItemLoose(page, item, ':'); };
    const Accept reserve = [](Page& page, const std::string& item) { AcceptReserve(page, item); };
    // toReserve says which of the sink's two lists the case's item must land in. The other list
    // must stay empty either way.
    const struct {
        const char* name;
        Accept accept;
        std::string item;
        Verdict verdict;
        int pageCount;
        int validCount;
        bool toReserve = false;
    } cases[] = {
        {"new item", full, "1.2.3.4:80", Verdict::Accepted, 1, 1},
        {"no colon", full, "1.2.3.4", Verdict::NoColon, 0, 0},
        {"not an address", full, "1.2.3:80", Verdict::NotAddress, 0, 0},
        {"space in port", full, "1.2.3.4: 80", Verdict::NotAddress, 0, 0},
        {"duplicate", full, kSeed, Verdict::Duplicate, 0, 1},
        {"excluded address", full, "10.1.2.3:8080", Verdict::Excluded, 0, 1},
        {"excluded block", full, "6.7.8.9:80", Verdict::Excluded, 0, 1},
        {"joined item without port", joined, "1.2.3.4", Verdict::Accepted, 1, 1},
        {"joined item, bad shape", joined, "1.2.3:", Verdict::NotAddress, 0, 0},
        {"joined duplicate", joined, kSeed, Verdict::Duplicate, 0, 1},
        {"loose, two dots", looseDot, "1.2:80", Verdict::Accepted, 1, 1},
        {"loose, trailing dot", looseColon, "12:80.", Verdict::Accepted, 1, 1},
        {"loose, no length limit", looseDot, "1.2.3.4.5.6.7.8.9.10.11.12:80", Verdict::Accepted, 1, 1},
        {"loose, mark missing", looseColon, "1.2.3.4", Verdict::NoMark, 0, 0},
        {"loose, space", looseDot, "1.2.3.4 80", Verdict::NotDigits, 0, 0},
        {"loose, excluded", looseDot, "10.1.2.3:1", Verdict::Excluded, 0, 1},
        {"reserve", reserve, "1.2.3.4:80", Verdict::Accepted, 1, 1, true},
        {"reserve, already found", reserve, kSeed, Verdict::Duplicate, 0, 1, true},
        {"reserve, excluded", reserve, "6.1.1.1:80", Verdict::Excluded, 0, 1, true},
        {"reserve, no colon", reserve, "1.2.3.4", Verdict::NoColon, 0, 0, true},
    };
    // Each case runs in its own bench, so exactly one verdict is recorded, for the case's own
    // item.
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, Verdict>> verdicts;
        const Outcome outcome = Judge([&](Page& page) { c.accept(page, c.item); }, &verdicts);
        EXPECT_EQ(outcome.pageCount, c.pageCount) << c.name;
        EXPECT_EQ(outcome.validCount, c.validCount) << c.name;
        ASSERT_EQ(verdicts.size(), 1u) << c.name;
        EXPECT_EQ(verdicts[0].first, c.item) << c.name;
        EXPECT_EQ(verdicts[0].second, c.verdict) << c.name << ": " << VerdictText(verdicts[0].second);
        // The item is expected on a list only when the page took it. For example, "duplicate" has
        // pageCount 0, so both lists must be empty.
        const std::vector<std::string> taken = c.pageCount == 0 ? std::vector<std::string>{} : std::vector{c.item};
        EXPECT_EQ(c.toReserve ? outcome.reserved : outcome.listed, taken) << c.name;
        EXPECT_TRUE(c.toReserve ? outcome.listed.empty() : outcome.reserved.empty()) << c.name;
    }
}

// AcceptReserve lists the same address twice, and AcceptItem still lists it afterwards as new.
// This shows that reserve items are not recorded where AcceptItem looks for duplicates, and
// pageCount counts all three.
TEST(AcceptanceTest, ReserveItemsStayOutOfTheTree) {
    std::vector<std::pair<std::string, Verdict>> verdicts;
    const Outcome outcome = Judge(
        [](Page& page) {
            AcceptReserve(page, "1.2.3.4:80");
            AcceptReserve(page, "1.2.3.4:80");
            (void)AcceptItem(page, "1.2.3.4:80");
        },
        &verdicts);
    EXPECT_EQ(outcome.reserved, (std::vector<std::string>{"1.2.3.4:80", "1.2.3.4:80"}));
    EXPECT_EQ(outcome.listed, (std::vector<std::string>{"1.2.3.4:80"}));
    EXPECT_EQ(outcome.pageCount, 3);
}

std::string Address(int i) {
    return "1.2." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":80";
}

// Each round offers a new address and then the same one again. calls == PageItemCap shows that
// AcceptItem returned false on the item that reached the cap. validCount is 2 * cap - 1 because
// the last round breaks before its duplicate.
TEST(AcceptanceTest, ThePageCapEndsTheLoopAtTheCapItself) {
    PageBench bench("");
    int calls = 0;
    for (int i = 0; i < 2100; ++i) {
        ++calls;
        if (!AcceptItem(bench.page, Address(i))) {
            break;
        }
        EXPECT_TRUE(AcceptItem(bench.page, Address(i)));  // a duplicate never ends the loop below the cap
    }
    EXPECT_EQ(calls, PageItemCap);
    EXPECT_EQ(bench.page.PageCount, PageItemCap);
    EXPECT_EQ(bench.page.ValidCount, 2 * PageItemCap - 1);

    // A loop that ignores the verdict still gets nothing more onto the list.
    EXPECT_FALSE(AcceptItem(bench.page, Address(3000)));
    EXPECT_FALSE(AcceptItemLoose(bench.page, Address(3001), '.'));
    EXPECT_FALSE(AcceptItem(bench.page, "junk"));
    EXPECT_EQ(bench.page.PageCount, PageItemCap);
    EXPECT_EQ(bench.sink.NewItems().size(), static_cast<std::size_t>(PageItemCap));
}

// A page's candidates settled in batches give exactly what one candidate at a time gives: the
// same verdicts in the same order, counters and list, and the same stop at the item cap, however
// the cap and the duplicates fall across the batches.
TEST(AcceptanceTest, BatchesSettleAsOneCandidateAtATime) {
    // Batch is the candidate count of one AcceptanceBatch; it sets the case sizes and the allowed
    // overrun below.
    constexpr int Batch = static_cast<int>(AcceptanceBatch::BatchSize);
    // Every fifth candidate repeats an earlier one, every seventh is malformed, every eleventh
    // excluded; the rest are new.
    const auto mixed = [](int count) {
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(i % 7 == 3    ? "1.2.3:" + std::to_string(i)
                            : i % 11 == 5 ? "6.0.0." + std::to_string(i % 250) + ":80"
                            : i % 5 == 4  ? Address(i / 2)
                                          : Address(i));
        }
        return items;
    };
    const auto distinct = [](int count) {
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(Address(i));
        }
        return items;
    };
    // In order: a new item, the seed's duplicate, a missing colon, a repeat of the first item, and
    // an excluded address.
    const std::vector<std::string> withSeedAndJunk = {"1.2.3.4:80", kSeed, "nocolon", "1.2.3.4:80", "10.1.2.3:1"};
    const struct {
        const char* name;
        std::vector<std::string> items;
        int cap;
        bool joined = false;
    } cases[] = {
        {"a few of every verdict", withSeedAndJunk, PageItemCap},
        {"joined items", {"1.2.3.4", "1.2.3", kSeed, "1.2.3.4"}, PageItemCap, true},
        {"cap inside the first batch, junk after it", withSeedAndJunk, 1},
        {"cap inside a later batch", mixed(3 * Batch), Batch + 17},
        {"cap at a batch's last candidate", distinct(2 * Batch), Batch},
        {"no cap reached over several batches", mixed(3 * Batch + 5), PageItemCap},
        {"page at its cap before the first candidate", withSeedAndJunk, 0},
    };
    for (const auto& c : cases) {
        // The same candidates run once without a batch and once with an AcceptanceBatch alive on
        // the page for the whole loop. The optional destroys the batch when the lambda returns,
        // which is before Judge reads the verdicts and counters.
        const auto run = [&](bool batched, std::vector<std::pair<std::string, Verdict>>* verdicts, int* offered) {
            return Judge(
                [&](Page& page) {
                    // A cap of 0 puts the page at its cap before any candidate, and a cap of 1 is
                    // reached by the first new item.
                    page.itemCap = c.cap;
                    std::optional<AcceptanceBatch> batch;
                    if (batched) {
                        batch.emplace(page);
                    }
                    *offered = 0;
                    for (const std::string& item : c.items) {
                        ++*offered;
                        if (!(c.joined ? AcceptJoinedItem(page, item) : AcceptItem(page, item))) {
                            break;
                        }
                    }
                },
                verdicts);
        };
        std::vector<std::pair<std::string, Verdict>> oneByOne;
        std::vector<std::pair<std::string, Verdict>> inBatches;
        int offeredOneByOne = 0;
        int offeredInBatches = 0;
        const Outcome expected = run(false, &oneByOne, &offeredOneByOne);
        const Outcome outcome = run(true, &inBatches, &offeredInBatches);
        // The comparison covers order as well as content, so settling a batch must record verdicts
        // in the order the candidates were offered.
        EXPECT_EQ(inBatches, oneByOne) << c.name;
        EXPECT_EQ(outcome.pageCount, expected.pageCount) << c.name;
        EXPECT_EQ(outcome.validCount, expected.validCount) << c.name;
        EXPECT_EQ(outcome.listed, expected.listed) << c.name;
        EXPECT_LE(outcome.pageCount, c.cap) << c.name;
        // The loop learns of the cap at the end of the batch that reached it at the latest.
        EXPECT_LT(offeredInBatches - offeredOneByOne, Batch) << c.name;
    }
}

// Two pages share one sink and one exclusion table and each offers all 1500 addresses from its own
// thread. The shared state must list every address once, so the pages' counts sum to 1500 while
// each page's validCount is the full 1500.
TEST(AcceptanceTest, TwoPagesOfferingTheSameItemsListEachOnce) {
    TestSupport::FakeSink sink;
    Store::ExclusionTable exclusions;
    constexpr int kItems = 1500;
    std::vector<Page> pages;
    pages.reserve(2);
    pages.emplace_back(PageText(), sink, exclusions);
    pages.emplace_back(PageText(), sink, exclusions);
    // The latch holds both threads until both have arrived, so their offers overlap rather than
    // run one after the other.
    std::latch start(2);
    std::vector<std::thread> threads;
    for (Page& page : pages) {
        threads.emplace_back([&page, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < kItems; ++i) {
                (void)AcceptItem(page, Address(i));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> listed = sink.NewItems();
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(kItems));
    // A set the same size as the list proves no address was listed twice.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
    EXPECT_EQ(pages[0].PageCount + pages[1].PageCount, kItems);
    EXPECT_EQ(pages[0].ValidCount, kItems);
    EXPECT_EQ(pages[1].ValidCount, kItems);
}

}  // namespace
}  // namespace Parse
