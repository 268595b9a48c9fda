/*
 * Gives buttons an accessible form whose actions act as the pointer's click. Once install() has
 * registered the factory, Qt calls it when an object is first queried; create() then returns a
 * ButtonAccessible, or nullptr to leave the object to Qt. The form keeps no state of its own:
 * role, name, state and actions are read from the button at each call, so later changes to it
 * show.
 */
#include "foundation/widgets/PLAccessibleButtons.h"

#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/widgets/PLLayers.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// The text as shown: a single '&' marks the next letter as the shortcut, "&&" shows one '&'.
QString withoutMnemonics(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // Looks one character ahead: "&&" adds one '&' and skips its partner, while a single
            // '&' is dropped, also at the end of the text. "A && &B" becomes "A & B".
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}

class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QAccessible::Role role() const override
    {
        if (menu()) {
            return QAccessible::ButtonMenu;
        }
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
    }

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the button wins. A button with neither name nor text falls
        // through to Qt's own answer.
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            const QString shown = withoutMnemonics(button()->text());
            if (!shown.isEmpty()) {
                return shown;
            }
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = s.invisible || PLLayers::covered(button());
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
            // Put first because callers may take the first action as the main one. A menu goes
            // before checkable, in the same order as in role().
            names.prepend(menu() ? showMenuAction() : (button()->isCheckable() ? toggleAction() : pressAction()));
        }
        return names;
    }

    void doAction(const QString &name) override
    {
        // The three names are handled alike: what happens depends on the button, not on which of
        // them was asked for.
        if (name != toggleAction() && name != pressAction() && name != showMenuAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // What the pointer cannot click (off, under a layer or a modal dialog), the press does not reach.
        if (!button()->isEnabled() || PLLayers::held(button())) {
            return;
        }
        if (auto *push = qobject_cast<QPushButton *>(button()); push && push->menu()) {
            push->showMenu();
            return;
        }
        button()->animateClick(); // toggles a checkable button, then `clicked`, as the pointer's click
    }

private:
    // The cast holds because create() passes on only button classes.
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
    const auto *tool = qobject_cast<QToolButton *>(object);
    // A tool button with a menu is left out, since menu() looks only at push buttons and would not
    // find it.
    if (!qobject_cast<QPushButton *>(object) && !qobject_cast<QCheckBox *>(object) &&
        !qobject_cast<PLBaseSwitch *>(object) && !(tool && !tool->menu())) {
        return nullptr;
    }
    return new ButtonAccessible(static_cast<QAbstractButton *>(object));
}

void PLAccessibleButtons::install()
{
    QAccessible::installFactory(factory);
}
