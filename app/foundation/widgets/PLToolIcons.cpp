#include "foundation/widgets/PLToolIcons.h"

#include "foundation/PLLocalization.h"

#include <QAbstractButton>

namespace PLToolIcons {

namespace {
// A desktop without a theme of its own (no desktop session, the offscreen platform) looks in
// Adwaita, the theme Debian installs with the GNOME and GTK programs.
void useDebianThemeWhenNoneIsSet()
{
    static const bool done = [] {
        const QString theme = QIcon::themeName();
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        }
        if (theme.isEmpty()) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    Q_UNUSED(done);
}
} // namespace

QIcon bundledIcon(const Tool &tool)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(tool.bundled)));
}

QIcon icon(const Tool &tool)
{
    if (!tool.themeName) {
        return bundledIcon(tool);
    }
    useDebianThemeWhenNoneIsSet();
    const QString name = QLatin1String(tool.themeName);
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return bundledIcon(tool);
}

void makeIconButton(QAbstractButton *button, const Tool &tool, const QString &name)
{
    button->setText(QString());
    button->setIcon(icon(tool));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(name);
    button->setAccessibleName(name);
}

void makeShowPasswordButton(QAbstractButton *button)
{
    makeIconButton(button, kShowPassword, PLLocalizedString("显示密码"));
    button->setCheckable(true);
}

} // namespace PLToolIcons
