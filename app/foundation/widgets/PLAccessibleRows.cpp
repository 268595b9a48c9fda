#include "foundation/widgets/PLAccessibleRows.h"

#include "foundation/widgets/PLLayers.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QListWidget>
#include <QPointer>

namespace {

// Marks a list whose rows are shown as its items, and a row widget of such a list.
constexpr char kRowsProperty[] = "plAccessibleRows";
constexpr char kRowProperty[] = "plAccessibleRow";
constexpr char kPressName[] = "plAccessibleRowPress";

// The press of one row, kept as a child of the row widget (it goes with the row).
class RowPress : public QObject {
public:
    RowPress(QWidget *row, std::function<void()> press) : QObject(row), press_(std::move(press))
    {
        setObjectName(QLatin1String(kPressName));
    }
    void run() const
    {
        if (press_) {
            press_();
        }
    }

private:
    std::function<void()> press_;
};

RowPress *pressOf(const QWidget *row)
{
    return row->findChild<RowPress *>(QLatin1String(kPressName), Qt::FindDirectChildrenOnly);
}

// A row takes a press while the pointer could click it: on, and not under a layer or a modal dialog.
bool pressable(const QWidget *row)
{
    return row->isEnabled() && pressOf(row) && !PLLayers::held(row);
}

bool isExposedList(const QObject *object)
{
    return qobject_cast<const QListWidget *>(object) && object->property(kRowsProperty).toBool();
}

// The list a row widget is shown in (the item widget's parent is the list's viewport).
QListWidget *listOf(const QWidget *row)
{
    QWidget *viewport = row->parentWidget();
    auto *list = viewport ? qobject_cast<QListWidget *>(viewport->parentWidget()) : nullptr;
    return list && list->viewport() == viewport && isExposedList(list) ? list : nullptr;
}

// The row widgets of the list, in row order.
QList<QWidget *> rowsOf(const QListWidget *list)
{
    QList<QWidget *> rows;
    for (int i = 0; i < list->count(); ++i) {
        if (QWidget *row = list->itemWidget(list->item(i))) {
            rows.push_back(row);
        }
    }
    return rows;
}

class RowListAccessible : public QAccessibleWidget {
public:
    explicit RowListAccessible(QListWidget *list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return static_cast<int>(rowsOf(list()).size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> rows = rowsOf(list());
        return index >= 0 && index < rows.size() ? QAccessible::queryAccessibleInterface(rows.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child) {
            return -1;
        }
        return static_cast<int>(rowsOf(list()).indexOf(qobject_cast<QWidget *>(child->object())));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QWidget *row : rowsOf(list())) {
            if (row->isVisible() && QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(row);
            }
        }
        return nullptr;
    }

private:
    QListWidget *list() const { return static_cast<QListWidget *>(widget()); }
};

class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(QWidget *row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QAccessibleInterface *parent() const override
    {
        if (QListWidget *list = listOf(widget())) {
            return QAccessible::queryAccessibleInterface(list);
        }
        return QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty()) {
            return QAccessibleWidget::text(t);
        }
        if (QListWidget *list = listOf(widget())) {
            for (int i = 0; i < list->count(); ++i) {
                if (list->itemWidget(list->item(i)) == widget() && !list->item(i)->text().isEmpty()) {
                    return list->item(i)->text();
                }
            }
        }
        QStringList texts;
        for (const QLabel *label : widget()->findChildren<QLabel *>()) {
            if (label->isVisibleTo(widget()) && !label->text().isEmpty()) {
                texts << label->text();
            }
        }
        return texts.join(QLatin1Char(' '));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = s.invisible || PLLayers::covered(widget());
        s.selectable = true;
        if (QListWidget *list = listOf(widget())) {
            for (int i = 0; i < list->count(); ++i) {
                if (list->itemWidget(list->item(i)) == widget()) {
                    s.selected = list->item(i)->isSelected();
                }
            }
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled() && pressOf(widget())) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!pressable(widget())) {
            return;
        }
        QPointer<QWidget> row(widget());
        PLLayers::pressLater(widget(), [row] {
            if (const RowPress *press = row ? pressOf(row) : nullptr) {
                press->run();
            }
        });
    }
};

// Qt keeps the first accessible form made for an object, and a list makes its own while it is built
// (its model's events, with a screen reader listening): that form goes, the next query makes ours.
template <typename Form>
void forgetOtherForm(QObject *object)
{
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(object);
    if (made && !dynamic_cast<Form *>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

QAccessibleInterface *rowFactory(const QString &, QObject *object)
{
    return PLAccessibleRows::create(object);
}

} // namespace

QAccessibleInterface *PLAccessibleRows::create(QObject *object)
{
    if (isExposedList(object)) {
        return new RowListAccessible(static_cast<QListWidget *>(object));
    }
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && (widget->property(kRowProperty).toBool() || listOf(widget))) {
        return new RowAccessible(widget);
    }
    return nullptr;
}

void PLAccessibleRows::install()
{
    QAccessible::installFactory(rowFactory);
}

void PLAccessibleRows::exposeRows(QListWidget *list)
{
    list->setProperty(kRowsProperty, true);
    forgetOtherForm<RowListAccessible>(list);
}

void PLAccessibleRows::setRowPress(QWidget *row, std::function<void()> press)
{
    // Marked before anything else asks for the row's accessible form (Qt keeps the first one made).
    row->setProperty(kRowProperty, true);
    forgetOtherForm<RowAccessible>(row);
    delete pressOf(row);
    if (press) {
        new RowPress(row, std::move(press));
    }
}
