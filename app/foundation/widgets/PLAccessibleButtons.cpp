#include "foundation/widgets/PLAccessibleButtons.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>

namespace {

class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QAccessible::Role role() const override
    {
        if (button()->isCheckable()) {
            return QAccessible::CheckBox;
        }
        return menu() ? QAccessible::ButtonMenu : QAccessible::PushButton;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            const QString shown = QString(button()->text()).remove(QLatin1Char('&')); // no mnemonic marks
            if (!shown.isEmpty()) {
                return shown;
            }
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        s.hasPopup = menu() != nullptr;
        const auto *push = qobject_cast<const QPushButton *>(button());
        s.defaultButton = push && push->isDefault();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled()) {
            names.prepend(button()->isCheckable() ? toggleAction() : (menu() ? showMenuAction() : pressAction()));
        }
        return names;
    }

    void doAction(const QString &name) override
    {
        if (name != toggleAction() && name != pressAction() && name != showMenuAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!button()->isEnabled()) {
            return;
        }
        if (auto *push = qobject_cast<QPushButton *>(button()); push && push->menu() && !button()->isCheckable()) {
            push->showMenu();
            return;
        }
        button()->animateClick(); // toggles a checkable button, then `clicked`, as the pointer's click
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    QMenu *menu() const
    {
        const auto *push = qobject_cast<const QPushButton *>(button());
        return push ? push->menu() : nullptr;
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    return PLAccessibleButtons::create(object);
}

} // namespace

QAccessibleInterface *PLAccessibleButtons::create(QObject *object)
{
    if (!qobject_cast<QPushButton *>(object) && !qobject_cast<QCheckBox *>(object)) {
        return nullptr;
    }
    return new ButtonAccessible(static_cast<QAbstractButton *>(object));
}

void PLAccessibleButtons::install()
{
    QAccessible::installFactory(factory);
}
