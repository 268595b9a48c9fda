/*
 * Loads a name-to-colour-text table from a property list once, on first use of the shared
 * instance, and answers colour lookups from it. Texts are stored as read and turned into a QColor
 * at each lookup; images bypass the table and are read from the resources on every call.
 */
#include "foundation/screens/PLThemeManager.h"

#include "foundation/AppBundle.h"
#include "foundation/PlistText.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/UIKitExtensions.h"

#include <QFile>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

PLThemeManager &PLThemeManager::sharedInstance()
{
    // Loading inside the static's initialiser means that no caller gets the instance before its
    // table has been read.
    static PLThemeManager *manager = [] {
        auto *created = new PLThemeManager;
        created->loadColorDataFromFile();
        return created;
    }();
    return *manager;
}

QMap<QString, QString> PLThemeManager::parseColorDictionary(const QByteArray &data)
{
    QMap<QString, QString> colors;
    // plist_from_memory takes a 32-bit length, so larger data is turned away before the cast could
    // cut its size short.
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        return colors;
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    // Frees the whole tree on every return below; the values met in the loop belong to it and are
    // not freed singly.
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        return colors;
    }
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, &key, &value);
        // A null value marks the end of the dictionary.
        if (!value) {
            std::free(key);
            break;
        }
        if (const std::optional<QString> text = plistText(value); key && text) {
            colors.insert(QString::fromUtf8(key), *text);
        }
        // libplist hands each key over as an allocated copy, which the caller must free, whether
        // or not the entry was kept.
        std::free(key);
    }
    std::free(iter);
    return colors;
}

void PLThemeManager::loadColorDataFromFile()
{
    const QString path = AppBundle::pathForResource(QStringLiteral("colors"), QStringLiteral("plist"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        appLog().info("no colour table among the resources");
        // A failed reload drops the earlier colours instead of keeping them.
        defaultColorDictionary_.clear();
        return;
    }
    defaultColorDictionary_ = parseColorDictionary(file.readAll());
}

QColor PLThemeManager::themeColorWithName(const QString &name) const
{
    return UIColorExt::colorWithHexString(defaultColorDictionary_.value(name));
}

QImage PLThemeManager::themeImageWithName(const QString &name) const
{
    const QString path = AppBundle::pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QImage() : QImage(path);
}
