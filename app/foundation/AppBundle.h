#pragma once
// The application's read-only resources (pictures, sounds, help pages): looked up in the resource
// folders next to the program and in Qt's compiled-in resources.

#include <QString>
#include <QStringList>

struct AppBundle {
    // Path of the resource "<directory>/<name>.<type>", or a null text when there is none.
    static QString pathForResource(const QString &name, const QString &type, const QString &directory = QString());
    // Folders searched in order: <program folder>/resources, <program folder>/../share/voldex, ":/".
    static QStringList resourceRoots();
    // Replaces the folders (tests, packaging); an empty list restores the defaults.
    static void setResourceRoots(const QStringList &roots);
};
