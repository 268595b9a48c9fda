/*
 * Derives both directories from the AppIdentity roots, adding a Documents subfolder for data.
 */
#include "foundation/TOBRFileUtil.h"

#include "foundation/AppIdentity.h"

QString TOBRFileUtil::documentsPath()
{
    return AppIdentity::dataRoot() + QStringLiteral("/Documents");
}

QString TOBRFileUtil::cachesPath()
{
    return AppIdentity::cacheRoot();
}
