#pragma once
// A favourite group's name, as the live screen's favourites bar and the favourites screen take it:
// not blank, at most 32 characters; a name field takes an edit only where it starts before the
// 32nd character, so a name pasted too long is refused on confirming rather than cut.

#include <QString>

class PLFavoritesName {
public:
    static constexpr int kLength = 32;
    static constexpr const char *kEmptyText = "收藏名称不能为空";
    static constexpr const char *kTooLongText = "收藏名过长";

    // The text (a key to translate) `name` is refused with, null for a name that may be kept.
    static const char *refusalOf(const QString &name);
    // Where an edit from `before` to `after` starts: their first character that differs.
    static int editStart(const QString &before, const QString &after);
    // Whether a name field takes an edit that starts at character `start`.
    static bool fieldAcceptsEdit(int start) { return start < kLength; }
};
