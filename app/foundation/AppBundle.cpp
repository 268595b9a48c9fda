/*
 * Finds a resource file by trying each root folder in order and returning the first match. The
 * roots are either a custom list, shared by the process behind a mutex, or defaults worked out on
 * each call.
 */
#include "foundation/AppBundle.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <mutex>

namespace {
std::mutex &rootsLock()
{
    static std::mutex lock;
    return lock;
}

QStringList &customRoots()
{
    static QStringList roots;
    return roots;
}
} // namespace

QStringList AppBundle::resourceRoots()
{
    {
        std::lock_guard<std::mutex> guard(rootsLock());
        if (!customRoots().isEmpty()) {
            return customRoots();
        }
    }
    const QString programDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // The bare colon becomes ":/..." once pathForResource adds its slash.
    return {programDir + QStringLiteral("/resources"), programDir + QStringLiteral("/../share/voldex"),
            QStringLiteral(":")};
}

void AppBundle::setResourceRoots(const QStringList &roots)
{
    std::lock_guard<std::mutex> guard(rootsLock());
    customRoots() = roots;
}

QString AppBundle::pathForResource(const QString &name, const QString &type, const QString &directory)
{
    if (name.isEmpty() || name.contains(QLatin1String("..")) || directory.contains(QLatin1String(".."))) {
        return {};
    }
    QString relative = directory.isEmpty() ? QString() : directory + QLatin1Char('/');
    // "alarm" with type "wav" in "sounds" gives "sounds/alarm.wav"; with an empty type the name
    // must carry its own extension.
    relative += type.isEmpty() ? name : name + QLatin1Char('.') + type;
    for (const QString &root : resourceRoots()) {
        const QString candidate = root + QLatin1Char('/') + relative;
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return {};
}
