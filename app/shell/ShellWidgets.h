#pragma once
// Small widgets the shell's screens share.

#include <QLabel>
#include <QString>

// A red badge ("!" for new alarms, "NEW" for a new version), hidden until shown.
QLabel *newBadgeLabel(const QString &objectName, const QString &text, QWidget *parent);
