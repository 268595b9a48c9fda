/*
 * Refuses a blank name before testing its length, and finds an edit's start by comparing both
 * texts from the front.
 */
#include "live/model/PLFavoritesName.h"

#include "foundation/PLStringUtil.h"

const char *PLFavoritesName::refusalOf(const QString &name)
{
    if (NSStringVerify::isEmpty(name)) {
        return kEmptyText;
    }
    return name.size() > kLength ? kTooLongText : nullptr;
}

int PLFavoritesName::editStart(const QString &before, const QString &after)
{
    int start = 0;
    // From "abc" to "abXc" this stops at 2; equal texts give their full length.
    while (start < before.size() && start < after.size() && before[start] == after[start]) {
        ++start;
    }
    return start;
}
