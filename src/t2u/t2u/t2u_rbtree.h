/*
 * t2u_rbtree.h - the tunnel's ordered map: a red-black tree whose keys are compared by a function
 * chosen per map.
 *
 * A node holds a key and a value by reference; the key normally points into the value (a rule's
 * name, a session's handle, a request's sequence number), so the value must outlive its node. The
 * map never copies or frees keys or values. The root is readable: a map is empty when its root is
 * null, and callers empty a map by removing the root's key until it is null.
 */
#ifndef T2U_RBTREE_H
#define T2U_RBTREE_H

#include <cstdint>

/* Negative, 0 or positive when the first key is smaller than, equal to or larger than the second. */
typedef int (*rbtree_compare)(const void *a, const void *b);

enum rbtree_color : uint8_t {
    RBTREE_RED = 0,
    RBTREE_BLACK = 1,
};

struct rbtree_node {
    rbtree_node *parent;
    rbtree_node *left;
    rbtree_node *right;
    rbtree_color color;
    const void *key;
    void *value;
};

struct rbtree {
    rbtree_node *root;
    rbtree_compare compare; /* never null: the identity order stands in for "none" */
};

/* An empty map ordered by compare, or by the keys' own addresses (identity) when compare is null;
 * null when memory is exhausted. */
rbtree *rbtree_new(rbtree_compare compare);
/* Frees the map and any nodes left in it (never the keys or values); null is ignored. */
void rbtree_free(rbtree *tree);
/* 0 when added; -2 when an equal key is present (the map keeps the old value); -1 without memory. */
int rbtree_insert(rbtree *tree, const void *key, void *value);
/* The value stored under an equal key, or null. */
void *rbtree_lookup(const rbtree *tree, const void *key);
/* 0 when the entry with an equal key was removed, -1 when there is none. */
int rbtree_remove(rbtree *tree, const void *key);

/* In-order walk: the smallest node (null for an empty map) and the node after n (null at the end). */
rbtree_node *rbtree_first(const rbtree *tree);
rbtree_node *rbtree_next(const rbtree_node *n);

/* Comparisons of the tunnel's maps. */
int rbtree_compare_identity(const void *a, const void *b); /* the keys' addresses */
int rbtree_compare_string(const void *a, const void *b);   /* keys are NUL-terminated texts (strcmp) */
int rbtree_compare_u64(const void *a, const void *b);      /* keys point to uint64_t */
int rbtree_compare_u32(const void *a, const void *b);      /* keys point to uint32_t */

#endif /* T2U_RBTREE_H */
