// The ordered map against std::map, with the red-black rules checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "t2u_rbtree.h"

namespace {

// Checks parent links, key order, no red node with a red child, a black root and the same number of
// black nodes on every path; returns the black height (missing leaves count 1).
int CheckSubtree(const rbtree *tree, const rbtree_node *n, const rbtree_node *parent, const void *low, const void *high)
{
    if (n == nullptr) {
        return 1;
    }
    EXPECT_EQ(parent, n->parent);
    // The bounds are the nearest smaller and larger keys among the ancestors, null where there is
    // none. Handing them down catches a key that is right against its parent but on the wrong side
    // of a node further up.
    if (low != nullptr) {
        EXPECT_LT(0, tree->compare(n->key, low));
    }
    if (high != nullptr) {
        EXPECT_GT(0, tree->compare(n->key, high));
    }
    if (n->color == RBTREE_RED) {
        EXPECT_TRUE(n->left == nullptr || n->left->color == RBTREE_BLACK);
        EXPECT_TRUE(n->right == nullptr || n->right->color == RBTREE_BLACK);
    }
    const int left = CheckSubtree(tree, n->left, n, low, n->key);
    const int right = CheckSubtree(tree, n->right, n, n->key, high);
    // A mismatch is recorded and the walk goes on with the left height, so one bad spot may be
    // reported again further up.
    EXPECT_EQ(left, right);
    return left + (n->color == RBTREE_BLACK ? 1 : 0);
}

// An empty tree passes. The root is checked with a null parent, so a parent link left over from a
// rotation or a removal is found.
void CheckRules(const rbtree *tree)
{
    if (tree->root != nullptr) {
        EXPECT_EQ(RBTREE_BLACK, tree->root->color);
    }
    CheckSubtree(tree, tree->root, nullptr, nullptr, nullptr);
}

std::vector<uint32_t> InOrder(const rbtree *tree)
{
    std::vector<uint32_t> keys;
    for (rbtree_node *n = rbtree_first(tree); n != nullptr; n = rbtree_next(n)) {
        keys.push_back(*static_cast<const uint32_t *>(n->key));
    }
    return keys;
}

// Walks down as a lookup does: a negative result means that the node's key is the smaller one, so
// the search goes right. An absent key gives false.
bool HasTwoChildren(const rbtree *tree, const void *key)
{
    for (rbtree_node *n = tree->root; n != nullptr;) {
        const int c = tree->compare(n->key, key);
        if (c == 0) {
            return n->left != nullptr && n->right != nullptr;
        }
        n = c < 0 ? n->right : n->left;
    }
    return false;
}

// Each step is applied to the tree and to a std::map, and the key order is compared afterwards.
// The fixed seed makes a failing step come back at the same number.
TEST(T2uRbtree, RandomInsertsLookupsAndRemovesMatchStdMap)
{
    constexpr uint32_t kKeys = 300;
    std::array<uint32_t, kKeys> keys{};
    std::array<int, kKeys> values{};
    for (uint32_t i = 0; i < kKeys; ++i) {
        // The largest product is 299 x 7919 = 2,367,781, far from overflowing 32 bits, so the keys
        // rise with the index.
        keys[i] = i * 7919u; // spread, still ordered by index
        values[i] = static_cast<int>(i);
    }
    rbtree *tree = rbtree_new(rbtree_compare_u32);
    ASSERT_NE(nullptr, tree);
    std::map<uint32_t, int *> model;
    std::mt19937 rng(31);
    int two_child_removals = 0;
    for (int step = 0; step < 6000; ++step) {
        const uint32_t i = rng() % kKeys;
        const uint32_t *key = &keys[i];
        switch (rng() % 3) {
        case 0: {
            const bool present = model.count(*key) != 0;
            EXPECT_EQ(present ? -2 : 0, rbtree_insert(tree, key, &values[i])) << "step " << step;
            // emplace() leaves an existing entry alone, the same rule the tree must follow when it
            // returns -2.
            model.emplace(*key, &values[i]);
            break;
        }
        case 1: {
            const bool present = model.count(*key) != 0;
            // Has to be asked before the removal, while the node and its children are still in
            // place.
            two_child_removals += HasTwoChildren(tree, key) ? 1 : 0;
            EXPECT_EQ(present ? 0 : -1, rbtree_remove(tree, key)) << "step " << step;
            model.erase(*key);
            break;
        }
        default: {
            auto it = model.find(*key);
            EXPECT_EQ(it == model.end() ? nullptr : it->second, rbtree_lookup(tree, key)) << "step " << step;
            break;
        }
        }
        CheckRules(tree);
        std::vector<uint32_t> expected;
        for (const auto &kv : model) {
            expected.push_back(kv.first);
        }
        ASSERT_EQ(expected, InOrder(tree)) << "step " << step;
        // CheckRules() records failures without ending the test; stopping here keeps a broken tree
        // from repeating its errors for thousands of steps.
        if (HasFailure()) {
            break;
        }
    }
    // Removing a node with two children is the harder case, as another node has to take its place.
    // This makes sure that the random steps reached it often enough to count as tested.
    EXPECT_GT(two_child_removals, 100);
    rbtree_free(tree);
}

// Taking the root away over and over hits nodes with two children until few are left, and runs the
// tree down to empty with the rules checked after each removal.
TEST(T2uRbtree, ThousandEntriesEmptiedByRemovingTheRoot)
{
    std::vector<uint64_t> keys(1000);
    for (size_t i = 0; i < keys.size(); ++i) {
        // 100,003 is prime and does not divide the multiplier, so indexes below it give different
        // remainders. The product exceeds 32 bits and is formed in size_t.
        keys[i] = (i * 2654435761u) % 100003; // distinct, shuffled
    }
    rbtree *tree = rbtree_new(rbtree_compare_u64);
    for (uint64_t &k : keys) {
        ASSERT_EQ(0, rbtree_insert(tree, &k, &k));
    }
    size_t removed = 0;
    while (tree->root != nullptr) {
        ASSERT_EQ(0, rbtree_remove(tree, tree->root->key));
        ++removed;
        CheckRules(tree);
    }
    EXPECT_EQ(keys.size(), removed);
    EXPECT_EQ(nullptr, rbtree_first(tree));
    rbtree_free(tree);
}

// Names are compared by their text, not by address: name_b counts as a duplicate of name_a, and
// string literals find the entries.
TEST(T2uRbtree, DuplicateKeyKeepsTheOldValueAndAbsentKeyRemovesNothing)
{
    rbtree *tree = rbtree_new(rbtree_compare_string);
    int first = 1;
    int second = 2;
    char name_a[] = "HttpPort";
    char name_b[] = "HttpPort"; // equal text, another address
    char other[] = "RtspPort";
    ASSERT_EQ(0, rbtree_insert(tree, name_a, &first));
    ASSERT_EQ(0, rbtree_insert(tree, other, &second));
    EXPECT_EQ(-2, rbtree_insert(tree, name_b, &second));
    EXPECT_EQ(&first, rbtree_lookup(tree, "HttpPort"));
    EXPECT_EQ(-1, rbtree_remove(tree, "SdkPort"));
    EXPECT_EQ(&first, rbtree_lookup(tree, "HttpPort"));
    EXPECT_EQ(&second, rbtree_lookup(tree, "RtspPort"));
    // The beginning of a stored name must not match it.
    EXPECT_EQ(nullptr, rbtree_lookup(tree, "Http"));
    rbtree_free(tree);
}

// Without a comparison function the pointers themselves are the keys. Elements of one array have
// rising addresses, so whatever the order of insertion, the walk must give array order.
TEST(T2uRbtree, MapWithoutComparisonOrdersByIdentity)
{
    std::array<char, 64> objects{};
    std::vector<char *> shuffled;
    for (char &o : objects) {
        shuffled.push_back(&o);
    }
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    rbtree *tree = rbtree_new(nullptr);
    for (char *o : shuffled) {
        ASSERT_EQ(0, rbtree_insert(tree, o, o));
    }
    // The refused insert carries a null value, so the call must return -2 for the key alone.
    EXPECT_EQ(-2, rbtree_insert(tree, &objects[3], nullptr));
    std::vector<const void *> walked;
    for (rbtree_node *n = rbtree_first(tree); n != nullptr; n = rbtree_next(n)) {
        walked.push_back(n->key);
    }
    ASSERT_EQ(objects.size(), walked.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(&objects[i], walked[i]);
    }
    EXPECT_EQ(&objects[10], rbtree_lookup(tree, &objects[10]));
    rbtree_free(tree);
}

} // namespace
