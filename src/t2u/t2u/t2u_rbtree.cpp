// The tunnel's ordered map: a red-black tree with a comparison per map.
#include "t2u_rbtree.h"

#include <cstring>
#include <new>

namespace {

bool IsRed(const rbtree_node *n)
{
    return n != nullptr && n->color == RBTREE_RED;
}

bool IsBlack(const rbtree_node *n)
{
    return !IsRed(n); // missing leaves count as black
}

// A child slot of a node; the fix-ups below are written once for a side and its mirror.
using Side = rbtree_node *rbtree_node::*;
constexpr Side kLeft = &rbtree_node::left;
constexpr Side kRight = &rbtree_node::right;

// Rotates x down to its `down` side: its child on the `up` side takes its place.
void Rotate(rbtree *tree, rbtree_node *x, Side down, Side up)
{
    rbtree_node *y = x->*up;
    x->*up = y->*down;
    if (y->*down != nullptr) {
        (y->*down)->parent = x;
    }
    y->parent = x->parent;
    if (x->parent == nullptr) {
        tree->root = y;
    } else if (x == x->parent->left) {
        x->parent->left = y;
    } else {
        x->parent->right = y;
    }
    y->*down = x;
    x->parent = y;
}

rbtree_node *Find(const rbtree *tree, const void *key)
{
    rbtree_node *n = tree->root;
    while (n != nullptr) {
        const int c = tree->compare(n->key, key);
        if (c < 0) {
            n = n->right;
        } else if (c > 0) {
            n = n->left;
        } else {
            return n;
        }
    }
    return nullptr;
}

rbtree_node *Leftmost(rbtree_node *n)
{
    while (n->left != nullptr) {
        n = n->left;
    }
    return n;
}

// Restores the red-black rules after a red node n was linked in.
void InsertFixup(rbtree *tree, rbtree_node *n)
{
    while (n != tree->root && IsRed(n->parent)) {
        rbtree_node *p = n->parent;
        rbtree_node *g = p->parent;                      // a red parent is never the root
        const Side near = p == g->left ? kLeft : kRight; // p's side under g
        const Side far = near == kLeft ? kRight : kLeft;
        rbtree_node *uncle = g->*far;
        if (IsRed(uncle)) {
            p->color = RBTREE_BLACK;
            uncle->color = RBTREE_BLACK;
            g->color = RBTREE_RED;
            n = g;
            continue;
        }
        if (n == p->*far) {
            Rotate(tree, p, near, far);
            n = p;
            p = n->parent;
        }
        p->color = RBTREE_BLACK;
        g->color = RBTREE_RED;
        Rotate(tree, g, far, near);
    }
    tree->root->color = RBTREE_BLACK;
}

// Restores the red-black rules after a black node was unlinked: x (possibly a missing leaf) took its
// place under parent and is one black short.
void RemoveFixup(rbtree *tree, rbtree_node *x, rbtree_node *parent)
{
    while (x != tree->root && IsBlack(x)) {
        const Side near = x == parent->left ? kLeft : kRight; // x's side under parent
        const Side far = near == kLeft ? kRight : kLeft;
        rbtree_node *w = parent->*far; // present: its side has at least one black node
        if (IsRed(w)) {
            w->color = RBTREE_BLACK;
            parent->color = RBTREE_RED;
            Rotate(tree, parent, near, far);
            w = parent->*far;
        }
        if (IsBlack(w->left) && IsBlack(w->right)) {
            w->color = RBTREE_RED;
            x = parent;
            parent = x->parent;
            continue;
        }
        if (IsBlack(w->*far)) {
            (w->*near)->color = RBTREE_BLACK;
            w->color = RBTREE_RED;
            Rotate(tree, w, far, near);
            w = parent->*far;
        }
        w->color = parent->color;
        parent->color = RBTREE_BLACK;
        (w->*far)->color = RBTREE_BLACK;
        Rotate(tree, parent, near, far);
        x = tree->root;
    }
    if (x != nullptr) {
        x->color = RBTREE_BLACK;
    }
}

// Unlinks node n. A node with two children takes over its in-order successor's key and value and the
// successor's node goes instead, so the node unlinked has at most one child.
void RemoveNode(rbtree *tree, rbtree_node *n)
{
    if (n->left != nullptr && n->right != nullptr) {
        rbtree_node *succ = Leftmost(n->right);
        n->key = succ->key;
        n->value = succ->value;
        n = succ;
    }
    rbtree_node *child = n->left != nullptr ? n->left : n->right;
    rbtree_node *parent = n->parent;
    if (child != nullptr) {
        child->parent = parent;
    }
    if (parent == nullptr) {
        tree->root = child;
    } else if (parent->left == n) {
        parent->left = child;
    } else {
        parent->right = child;
    }
    if (n->color == RBTREE_BLACK) {
        if (IsRed(child)) {
            child->color = RBTREE_BLACK;
        } else {
            RemoveFixup(tree, child, parent);
        }
    }
    delete n;
}

void FreeNodes(rbtree_node *n)
{
    while (n != nullptr) {
        FreeNodes(n->right);
        rbtree_node *left = n->left;
        delete n;
        n = left;
    }
}

template <typename T>
int CompareNumbers(const void *a, const void *b)
{
    const T x = *static_cast<const T *>(a);
    const T y = *static_cast<const T *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

int rbtree_compare_identity(const void *a, const void *b)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int rbtree_compare_string(const void *a, const void *b)
{
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

int rbtree_compare_u64(const void *a, const void *b)
{
    return CompareNumbers<uint64_t>(a, b);
}

int rbtree_compare_u32(const void *a, const void *b)
{
    return CompareNumbers<uint32_t>(a, b);
}

rbtree *rbtree_new(rbtree_compare compare)
{
    auto *tree = new (std::nothrow) rbtree;
    if (tree == nullptr) {
        return nullptr;
    }
    tree->root = nullptr;
    tree->compare = compare != nullptr ? compare : rbtree_compare_identity;
    return tree;
}

void rbtree_free(rbtree *tree)
{
    if (tree == nullptr) {
        return;
    }
    FreeNodes(tree->root);
    delete tree;
}

int rbtree_insert(rbtree *tree, const void *key, void *value)
{
    rbtree_node *parent = nullptr;
    bool left = false;
    for (rbtree_node *n = tree->root; n != nullptr;) {
        const int c = tree->compare(n->key, key);
        if (c == 0) {
            return -2;
        }
        parent = n;
        left = c > 0; // the node's key is larger: the new key goes to its left
        n = left ? n->left : n->right;
    }
    auto *node = new (std::nothrow) rbtree_node;
    if (node == nullptr) {
        return -1;
    }
    *node = rbtree_node{parent, nullptr, nullptr, RBTREE_RED, key, value};
    if (parent == nullptr) {
        tree->root = node;
    } else if (left) {
        parent->left = node;
    } else {
        parent->right = node;
    }
    InsertFixup(tree, node);
    return 0;
}

void *rbtree_lookup(const rbtree *tree, const void *key)
{
    rbtree_node *n = Find(tree, key);
    return n != nullptr ? n->value : nullptr;
}

int rbtree_remove(rbtree *tree, const void *key)
{
    rbtree_node *n = Find(tree, key);
    if (n == nullptr) {
        return -1;
    }
    RemoveNode(tree, n);
    return 0;
}

rbtree_node *rbtree_first(const rbtree *tree)
{
    return tree->root != nullptr ? Leftmost(tree->root) : nullptr;
}

rbtree_node *rbtree_next(const rbtree_node *n)
{
    if (n->right != nullptr) {
        return Leftmost(n->right);
    }
    const rbtree_node *child = n;
    rbtree_node *p = n->parent;
    while (p != nullptr && child == p->right) {
        child = p;
        p = p->parent;
    }
    return p;
}
