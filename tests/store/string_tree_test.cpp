// CStringTree: the AVL invariants (order, balances, parent links) after inserts, checked against
// std::set, duplicates, lookups and the byte-wise ordering.
#include "store/string_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Store {
namespace {

// Walks the subtree, checking parent links and balances; appends keys in order. Returns the
// subtree's height.
int CheckSubtree(const CStringTreeNode* node, const CStringTreeNode* parent, std::vector<std::string>& keys) {
    if (!node) {
        return 0;
    }
    EXPECT_EQ(node->m_pParent, parent) << "parent link of " << node->Key();
    const int left = CheckSubtree(node->m_pLeft.get(), node, keys);
    keys.emplace_back(node->Key());
    const int right = CheckSubtree(node->m_pRight.get(), node, keys);
    EXPECT_EQ(node->m_nBalance, right - left) << "balance of " << node->Key();
    EXPECT_LE(std::abs(right - left), 1) << "height difference at " << node->Key();
    return 1 + std::max(left, right);
}

// Checks every invariant and that the tree holds exactly `expected`, in order.
void ExpectValidTree(const CStringTree& tree, const std::set<std::string>& expected) {
    std::vector<std::string> keys;
    if (tree.Root()) {
        EXPECT_EQ(tree.Root()->m_pParent, nullptr);
    }
    const int height = CheckSubtree(tree.Root(), nullptr, keys);
    EXPECT_EQ(keys, std::vector<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(tree.Size(), expected.size());
    EXPECT_EQ(tree.Empty(), expected.empty());
    // The AVL bound: height < 1.4405 log2(n + 2).
    EXPECT_LT(height, 1.4405 * std::log2(static_cast<double>(expected.size()) + 2) + 1e-9);
}

// Deterministic item texts ("a.b.c.d:port") from a small generator, with plenty of repeats.
class ItemSource {
public:
    std::string Next() {
        const auto octet = [this] { return std::to_string(Draw() % 8); };
        const int ports[] = {80, 8080, 3128, 8000, 1080};
        return octet() + "." + octet() + "." + std::to_string(Draw() % 256) + "." + octet() + ":" +
               std::to_string(ports[Draw() % 5]);
    }

private:
    std::uint32_t Draw() {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    std::uint32_t m_state = 12345;
};

TEST(StringTree, RandomInsertsKeepInvariantsAndMatchStdSet) {
    CStringTree tree;
    std::set<std::string> reference;
    ItemSource source;
    for (int i = 0; i < 30000; ++i) {
        const std::string item = source.Next();
        const bool isNew = reference.insert(item).second;
        const CStringTreeNode* node = tree.Insert(item);
        ASSERT_EQ(node != nullptr, isNew) << item;
        if (node) {
            EXPECT_EQ(node->Key(), item);
        }
        // A full check after every insert while the tree is small exercises every rotation
        // case near the root; later only now and then.
        if (i < 1500 || i % 5000 == 0) {
            ExpectValidTree(tree, reference);
            if (HasFailure()) {
                return;
            }
        }
    }
    ASSERT_LT(reference.size(), 30000u) << "the source should produce duplicates";
    ExpectValidTree(tree, reference);
    for (const std::string& key : reference) {
        const CStringTreeNode* found = tree.Lookup(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(found->Key(), key);
    }
}

struct InsertOrderCase {
    const char* name;
    std::vector<std::string> keys;
    std::string root;  // expected root after the last insert
};

void PrintTo(const InsertOrderCase& c, std::ostream* os) {
    *os << c.name;
}

class StringTreeInsertOrder : public testing::TestWithParam<InsertOrderCase> {};

TEST_P(StringTreeInsertOrder, ChecksAfterEveryInsert) {
    CStringTree tree;
    std::set<std::string> reference;
    for (const std::string& key : GetParam().keys) {
        ASSERT_NE(tree.Insert(key), nullptr) << key;
        reference.insert(key);
        ExpectValidTree(tree, reference);
    }
    EXPECT_EQ(tree.Root()->Key(), GetParam().root);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, StringTreeInsertOrder,
    testing::Values(InsertOrderCase{"SingleLeft", {"1", "2", "3"}, "2"},
                    InsertOrderCase{"SingleRight", {"3", "2", "1"}, "2"},
                    InsertOrderCase{"DoubleLeftRight", {"3", "1", "2"}, "2"},
                    InsertOrderCase{"DoubleRightLeft", {"1", "3", "2"}, "2"},
                    // Ascending one-character keys: repeated left rotations move the root.
                    InsertOrderCase{"Ascending", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "4"},
                    InsertOrderCase{"Descending", {"9", "8", "7", "6", "5", "4", "3", "2", "1"}, "6"},
                    // Double rotations below the root whose middle node leans left, then right.
                    InsertOrderCase{"DoubleMiddleLeansLeft", {"5", "2", "8", "1", "4", "3"}, "4"},
                    InsertOrderCase{"DoubleMiddleLeansRight", {"5", "2", "8", "1", "3", "4"}, "3"},
                    InsertOrderCase{"MirrorMiddleLeansLeft", {"5", "2", "8", "7", "9", "6"}, "7"},
                    InsertOrderCase{"MirrorMiddleLeansRight", {"2", "1", "5", "3", "6", "4"}, "3"}),
    [](const testing::TestParamInfo<InsertOrderCase>& info) { return info.param.name; });

TEST(StringTree, DuplicateLeavesSetUnchanged) {
    CStringTree tree;
    const std::set<std::string> seeds{"0.0.0.0:80", "0.0.0.0:8080", "0.0.0.0:3128", "127.0.0.1:80"};
    for (const std::string& seed : seeds) {
        ASSERT_NE(tree.Insert(seed), nullptr);
    }
    const CStringTreeNode* before = tree.Lookup("0.0.0.0:80");
    EXPECT_EQ(tree.Insert("0.0.0.0:80"), nullptr);
    EXPECT_EQ(tree.Lookup("0.0.0.0:80"), before);
    ExpectValidTree(tree, seeds);
}

TEST(StringTree, LookupFindsOnlyEqualKeys) {
    CStringTree tree;
    EXPECT_EQ(tree.Lookup("1.2.3.4:80"), nullptr);
    for (const char* key : {"1.2.3.4:80", "1.2.3.4:8080", "10.0.0.1:80"}) {
        ASSERT_NE(tree.Insert(key), nullptr);
    }
    for (const char* missing : {"1.2.3.4:8", "1.2.3.4:808", "1.2.3.4:80800", "", "10.0.0.1:80 "}) {
        EXPECT_EQ(tree.Lookup(missing), nullptr) << '"' << missing << '"';
    }
    EXPECT_EQ(tree.Lookup("1.2.3.4:8080")->Key(), "1.2.3.4:8080");
}

TEST(StringTree, RemoveAllEmptiesAndTreeIsReusable) {
    CStringTree tree;
    ItemSource source;
    for (int i = 0; i < 1000; ++i) {
        (void)tree.Insert(source.Next());
    }
    tree.RemoveAll();
    ExpectValidTree(tree, {});
    tree.RemoveAll();
    EXPECT_NE(tree.Insert("0.0.0.0:80"), nullptr);
    ExpectValidTree(tree, {"0.0.0.0:80"});
}

TEST(StringTree, CompareKeysIsBytewiseUnsigned) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const Case cases[] = {
        {"10.0.0.1:80", "9.0.0.1:80", -1},   // textual, not numeric
        {"1.2.3.4:80", "1.2.3.4:8080", -1},  // a prefix orders first
        {"1.2.3.4:8080", "1.2.3.4:80", 1},
        {"1.2.3.4:80", "1.2.3.4:80", 0},
        {"", "", 0},
        {"", "a", -1},
        {"\x7f", "\x80", -1},              // bytes above 127 order after ASCII
        {std::string("a\0b", 3), "a", 1},  // embedded zero bytes are compared too
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (const Case& c : cases) {
        const int result = CompareKeys(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    }
}

TEST(StringTree, OrdersHighBytesAfterAscii) {
    CStringTree tree;
    const std::set<std::string> keys{"\xe9t\xe9", "zz", "A", "\x80"};
    for (const std::string& key : keys) {
        ASSERT_NE(tree.Insert(key), nullptr);
    }
    ExpectValidTree(tree, keys);  // std::set<std::string> orders bytes as unsigned too
}

// A node keeps its key's length in 16 bits: keys up to that length (the empty one too) go in
// with their bytes intact, a longer one is refused and leaves the set as it was.
TEST(StringTree, KeysUpToTheLongestANodeHolds) {
    const struct {
        std::size_t length;
        bool stored;
    } cases[] = {
        {0, true}, {22, true}, {CStringTreeNode::MaxKeyBytes, true}, {CStringTreeNode::MaxKeyBytes + 1, false}};
    for (const auto& c : cases) {
        CStringTree tree;
        (void)tree.Insert("1.2.3.4:80");
        std::string key(c.length, 'k');
        if (!key.empty()) {
            key.back() = 'z';
        }
        const CStringTreeNode* node = tree.Insert(key);
        EXPECT_EQ(node != nullptr, c.stored) << c.length;
        EXPECT_EQ(tree.Size(), c.stored ? 2u : 1u) << c.length;
        const CStringTreeNode* found = tree.Lookup(key);
        EXPECT_EQ(found, node) << c.length;
        if (found != nullptr) {
            EXPECT_EQ(found->Key(), key) << c.length;
        }
    }
}

// The in-order visit yields every key once, sorted, for trees of every shape (empty, one node,
// grown in order, in random order); moving a tree keeps its nodes where they are.
TEST(StringTree, VisitInOrderAndMoveKeepEveryNode) {
    const auto visited = [](const CStringTree& tree) {
        std::vector<std::string> keys;
        tree.VisitInOrder([&keys](const CStringTreeNode& node) { keys.emplace_back(node.Key()); });
        return keys;
    };
    ItemSource source;
    for (const int size : {0, 1, 2, 3, 100, 5000}) {
        for (const bool ascending : {true, false}) {
            CStringTree tree;
            std::set<std::string> reference;
            for (int i = 0; i < size; ++i) {
                const std::string key = ascending ? std::to_string(100000 + i) : source.Next();
                (void)tree.Insert(key);
                reference.insert(key);
            }
            EXPECT_EQ(visited(tree), std::vector<std::string>(reference.begin(), reference.end()))
                << size << (ascending ? " ascending" : " random");

            const CStringTreeNode* root = tree.Root();
            CStringTree moved(std::move(tree));
            EXPECT_EQ(moved.Root(), root);
            EXPECT_EQ(moved.Size(), reference.size());
            EXPECT_TRUE(tree.Empty());  // NOLINT(bugprone-use-after-move): a moved tree is empty
            EXPECT_EQ(tree.Size(), 0u);
            tree = std::move(moved);
            EXPECT_EQ(tree.Root(), root);
        }
    }
}

}  // namespace
}  // namespace Store

namespace Store {
namespace {

// Every key keeps the tag it was inserted with through the rotations of thousands of inserts,
// and a duplicate insert does not change it.
TEST(StringTree, TagsStayWithTheirKeys) {
    CStringTree tree;
    for (int i = 0; i < 5000; ++i) {
        const int key = (i * 7919) % 5000;
        ASSERT_NE(tree.Insert(std::to_string(key), static_cast<std::uint16_t>(key % 300)), nullptr);
    }
    EXPECT_EQ(tree.Insert("42", 999), nullptr);
    for (int key = 0; key < 5000; ++key) {
        const CStringTreeNode* node = tree.Lookup(std::to_string(key));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_nTag, key % 300) << key;
    }
    static_assert(sizeof(CStringTreeNode) == 4 * sizeof(void*), "the tag and the key's length fit beside the balance");
}

}  // namespace
}  // namespace Store
