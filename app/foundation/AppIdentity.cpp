/*
 * Builds the data and cache paths from the generic XDG locations plus the application name, so
 * they do not depend on apply() having run.
 */
#include "foundation/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

QString AppIdentity::dataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(kApplication);
}

QString AppIdentity::cacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') +
           QLatin1String(kApplication);
}

QString AppIdentity::privatePath()
{
    const QString path = dataRoot() + QStringLiteral("/Private");
    QDir().mkpath(path);
    // Set on every call, so a folder that already exists with wider permissions is narrowed again.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void AppIdentity::apply()
{
    QCoreApplication::setOrganizationName(QLatin1String(kOrganization));
    QCoreApplication::setApplicationName(QLatin1String(kApplication));
}
