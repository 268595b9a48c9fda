#include "shell/ShellWidgets.h"

QLabel *newBadgeLabel(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *badge = new QLabel(text, parent);
    badge->setObjectName(objectName);
    badge->setStyleSheet(QStringLiteral("background:#e53935;color:white;border-radius:8px;padding:1px 6px;"
                                        "font-size:11px;"));
    badge->hide();
    return badge;
}
