#include "foundation/widgets/PLAccessibleButtons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPushButton>

namespace PLAccessibleButtons {

namespace {

// Qt's push button interface but for its toggle. Role and actions are read at each call: a button's
// interface is made (and kept) the first time the bridge hears of it, often before the code that
// built it made it checkable or gave it a menu.
class ClickingPushButton : public QAccessibleWidget {
public:
    explicit ClickingPushButton(QPushButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        if (button()->menu() != nullptr) {
            return QAccessible::ButtonMenu;
        }
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        s.defaultButton = button()->isDefault();
        s.hasPopup = button()->menu() != nullptr;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Name) {
            text = widget()->accessibleName();
            if (text.isEmpty()) {
                // The mnemonic's marker is no part of the name ("&&" is a shown ampersand).
                text = button()->text();
                for (qsizetype i = text.indexOf(QLatin1Char('&')); i >= 0 && i < text.size();
                     i = text.indexOf(QLatin1Char('&'), i + 1)) {
                    text.remove(i, 1);
                }
            }
        } else if (t == QAccessible::Accelerator) {
            text = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        }
        return text.isEmpty() ? QAccessibleWidget::text(t) : text;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            if (button()->menu() != nullptr) {
                names << showMenuAction();
            } else {
                names << (button()->isCheckable() ? toggleAction() : pressAction());
            }
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action != toggleAction() && action != pressAction() && action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!widget()->isEnabled()) {
            return;
        }
        if (button()->menu() != nullptr) {
            button()->showMenu();
            return;
        }
        // Clicked once the caller has its answer, as Qt does for a press: a handler that opens a
        // modal dialog must not hold the screen reader's call.
        button()->animateClick();
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
};

QAccessibleInterface *pushButtonFactory(const QString &className, QObject *object)
{
    auto *button = className == QLatin1String("QPushButton") ? qobject_cast<QPushButton *>(object) : nullptr;
    return button != nullptr ? new ClickingPushButton(button) : nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(pushButtonFactory);
        return true;
    }();
    (void)installed;
}

} // namespace PLAccessibleButtons
