/*
 * Runs a screen's one-time set-up, finds the navigation controller that holds it, and swaps
 * interface texts for their translations. A show event, or an earlier direct call, leads through
 * loadViewIfNeeded to viewDidLoad, which translates the widget tree and then calls the set-up
 * hooks in a fixed order. The loaded flag keeps that path from running twice.
 */
#include "foundation/screens/TOBRViewController.h"

#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

TOBRViewController::TOBRViewController(QWidget *parent) : QWidget(parent) {}

void TOBRViewController::loadViewIfNeeded()
{
    if (viewLoaded_) {
        return;
    }
    // Set before the set-up runs, so a hook that shows the screen or asks for loading again
    // returns at once instead of starting a second set-up.
    viewLoaded_ = true;
    viewDidLoad();
}

void TOBRViewController::viewDidLoad()
{
    // Comes before the hooks, so texts and widgets a hook adds are not reached by this pass and
    // need translating where they are set.
    PLLocalizedViews::localizeScreen(this);
    initData();
    initViews();
    loadTheme();
    initListener();
    loadData();
}

void TOBRViewController::showEvent(QShowEvent *event)
{
    loadViewIfNeeded();
    QWidget::showEvent(event);
}

PLBaseNavigationController *TOBRViewController::navigationController() const
{
    for (QWidget *parent = parentWidget(); parent; parent = parent->parentWidget()) {
        // The nearest navigation controller decides: if its stack does not list this screen, as
        // for one embedded in another screen, the answer is null and the walk goes no higher.
        if (auto *navigation = qobject_cast<PLBaseNavigationController *>(parent)) {
            return navigation->viewControllers().contains(const_cast<TOBRViewController *>(this)) ? navigation
                                                                                                  : nullptr;
        }
    }
    return nullptr;
}

void PLLocalizedViews::replaceTextWithLocalizedText(QWidget *view)
{
    // What a pointer or a screen reader shows of any view is text of the interface too.
    if (!view->toolTip().isEmpty()) {
        view->setToolTip(PLLocalizedString(view->toolTip()));
    }
    if (!view->accessibleName().isEmpty()) {
        view->setAccessibleName(PLLocalizedString(view->accessibleName()));
    }
    if (auto *label = qobject_cast<QLabel *>(view)) {
        if (!label->text().isEmpty()) {
            label->setText(PLLocalizedString(label->text()));
        }
    } else if (auto *field = qobject_cast<QLineEdit *>(view)) {
        if (!field->placeholderText().isEmpty()) {
            field->setPlaceholderText(PLLocalizedString(field->placeholderText()));
        }
    } else if (auto *button = qobject_cast<QAbstractButton *>(view)) {
        if (!button->text().isEmpty()) {
            button->setText(PLLocalizedString(button->text()));
        }
    } else if (auto *tabs = qobject_cast<QTabBar *>(view)) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setTabText(i, PLLocalizedString(tabs->tabText(i)));
        }
    }
}

void PLLocalizedViews::replaceTextWithLocalizedTextInSubviewsForView(QWidget *view)
{
    const QList<QWidget *> children = view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (!child->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) {
            replaceTextWithLocalizedTextInSubviewsForView(child);
        }
        replaceTextWithLocalizedText(child);
    }
}

void PLLocalizedViews::localizeScreen(QWidget *root)
{
    QElapsedTimer timer;
    timer.start();
    // The walk over the subviews starts at the children, so the root's own texts are handled
    // separately here.
    replaceTextWithLocalizedText(root);
    replaceTextWithLocalizedTextInSubviewsForView(root);
    appLog().debug("localized {} ({} subviews) in {} ms", root->metaObject()->className(),
                   root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), timer.elapsed());
}
