/*
 * sdk_list.h - the circular doubly linked lists of the SDK. A list head is a bare link pair; a
 * record starts with its own link pair, so a link pointer is also a pointer to its record.
 */
#ifndef SDK_LIST_H
#define SDK_LIST_H

typedef struct SDK_LIST_S {
    struct SDK_LIST_S *pstNext;
    struct SDK_LIST_S *pstPrev;
} SDK_LIST_S;

static inline void SDK_ListInit(SDK_LIST_S *pstHead)
{
    pstHead->pstNext = pstHead;
    pstHead->pstPrev = pstHead;
}

static inline int SDK_ListEmpty(const SDK_LIST_S *pstHead)
{
    return pstHead->pstNext == pstHead;
}

/* Right after the head: a walk from the head meets the newest record first. */
static inline void SDK_ListInsertHead(SDK_LIST_S *pstHead, SDK_LIST_S *pstNode)
{
    pstNode->pstNext = pstHead->pstNext;
    pstNode->pstPrev = pstHead;
    pstHead->pstNext->pstPrev = pstNode;
    pstHead->pstNext = pstNode;
}

/* Right before the head: the list keeps the order of addition. */
static inline void SDK_ListInsertTail(SDK_LIST_S *pstHead, SDK_LIST_S *pstNode)
{
    pstNode->pstNext = pstHead;
    pstNode->pstPrev = pstHead->pstPrev;
    pstHead->pstPrev->pstNext = pstNode;
    pstHead->pstPrev = pstNode;
}

static inline void SDK_ListUnlink(SDK_LIST_S *pstNode)
{
    pstNode->pstPrev->pstNext = pstNode->pstNext;
    pstNode->pstNext->pstPrev = pstNode->pstPrev;
    pstNode->pstNext = pstNode;
    pstNode->pstPrev = pstNode;
}

#endif /* SDK_LIST_H */
