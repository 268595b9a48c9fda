#pragma once
// The text of a property-list string node, read with the length the node holds: a string with a
// zero byte in it (a damaged or hand-made file may carry one) reads whole instead of stopping the
// program in the library's own length check. Header-only: the folders that read property lists
// link the library themselves.

#include <plist/plist.h>

#include <QString>

#include <optional>

inline std::optional<QString> plistText(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING) {
        return std::nullopt;
    }
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    if (text == nullptr) {
        return QString();
    }
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}
