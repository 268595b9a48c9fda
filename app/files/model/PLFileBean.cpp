/*
 * Builds the log text of one stored file and of one day, whose line nests the line of each of its
 * files.
 */
#include "files/model/PLFileBean.h"

#include <QStringList>

QString PLFileBean::description() const
{
    return QStringLiteral("path=>%1 | isVideo=>%2 | creationTimestamp=>%3 | creationDate=>%4 | size=>%5")
        .arg(path)
        .arg(isVideo ? 1 : 0)
        .arg(creationTimestamp, 0, 'f', 6)
        .arg(creationDate)
        .arg(size);
}

QString PLDateOrderDataBean::description() const
{
    QStringList files;
    for (const PLFileBeanPtr &bean : list) {
        files << bean->description();
    }
    // Both values go in at one pass, so a percent sign in a path is not taken for a marker.
    return QStringLiteral("date=>%1 | list=>(%2)").arg(date, files.join(QStringLiteral(", ")));
}
