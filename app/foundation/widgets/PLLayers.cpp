#include "foundation/widgets/PLLayers.h"

#include "foundation/widgets/PLModalDialogs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Marks a layer, and a widget that has layers among its children (its accessible form leaves out
// what they cover) with the role its form had before.
constexpr char kLayerProperty[] = "plLayer";
constexpr char kHostProperty[] = "plLayerHost";
constexpr char kHostRoleProperty[] = "plLayerHostRole";
constexpr char kStateName[] = "plLayerState";

// What a layer keeps: its close and when it was last shown (a child of the layer, going with it).
class LayerState : public QObject {
public:
    explicit LayerState(QWidget *layer) : QObject(layer) { setObjectName(QLatin1String(kStateName)); }
    std::function<void()> close;
    quint64 shownAt = 0;
};

LayerState *stateOf(const QWidget *layer)
{
    return layer->findChild<LayerState *>(QLatin1String(kStateName), Qt::FindDirectChildrenOnly);
}

bool isShownLayer(const QWidget *widget)
{
    return widget->property(kLayerProperty).toBool() && !widget->isHidden();
}

QRect globalRect(const QWidget *widget)
{
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// The part of `widget` its parents let show, in global coordinates (its whole rectangle when
// nothing of it shows).
QRect shownRect(const QWidget *widget)
{
    const QRect whole = globalRect(widget);
    QRect shown = whole;
    for (const QWidget *p = widget; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        shown &= globalRect(p->parentWidget());
    }
    return shown.isEmpty() ? whole : shown;
}

// A widget with layers among its children, as assistive tools see it: its children as its own form
// listed them, without those a shown layer covers.
class HostAccessible : public QAccessibleWidget {
public:
    HostAccessible(QWidget *host, QAccessible::Role role) : QAccessibleWidget(host, role) {}

    int childCount() const override { return static_cast<int>(shownChildren().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> shown = shownChildren();
        return index >= 0 && index < shown.size() ? shown.at(index) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<QAccessibleInterface *> shown = shownChildren();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i) == child) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    QList<QAccessibleInterface *> shownChildren() const
    {
        QList<QAccessibleInterface *> shown;
        const int all = QAccessibleWidget::childCount();
        for (int i = 0; i < all; ++i) {
            QAccessibleInterface *c = QAccessibleWidget::child(i);
            const auto *w = c ? qobject_cast<const QWidget *>(c->object()) : nullptr;
            if (c && !(w && PLLayers::covered(w))) {
                shown.push_back(c);
            }
        }
        return shown;
    }
};

QAccessibleInterface *hostFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->property(kHostProperty).toBool()) {
        return nullptr;
    }
    return new HostAccessible(widget, static_cast<QAccessible::Role>(widget->property(kHostRoleProperty).toInt()));
}

// Gives `host` the form that leaves covered children out, keeping the role its form had.
void makeHost(QWidget *host)
{
    if (host->property(kHostProperty).toBool()) {
        return;
    }
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(host);
    host->setProperty(kHostRoleProperty, static_cast<int>(made ? made->role() : QAccessible::Client));
    host->setProperty(kHostProperty, true);
    // Qt keeps the first form made for an object: that one goes, the next query makes the host's.
    if (made) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

quint64 gLayerShowCount = 0;
std::vector<QPointer<QWidget>> gLayers;

// The layer Esc closes in `window`: shown last among those with a close that nothing covers.
QWidget *topClosable(const QWidget *window)
{
    QWidget *top = nullptr;
    quint64 topShownAt = 0;
    for (const QPointer<QWidget> &layer : gLayers) {
        const LayerState *state = layer ? stateOf(layer) : nullptr;
        if (!state || !state->close || layer->window() != window || !layer->isVisible() || PLLayers::covered(layer)) {
            continue;
        }
        if (!top || state->shownAt > topShownAt) {
            top = layer;
            topShownAt = state->shownAt;
        }
    }
    return top;
}

class LayerWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (auto *layer = qobject_cast<QWidget *>(watched); layer && layer->property(kLayerProperty).toBool()) {
                shown(layer);
            }
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            return escape(watched, static_cast<QKeyEvent *>(event));
        default:
            break;
        }
        return false;
    }

private:
    static void shown(QWidget *layer)
    {
        if (LayerState *state = stateOf(layer)) {
            state->shownAt = ++gLayerShowCount;
        }
    }

    // Esc to a widget of a window with a closable layer closes the top one; the shortcut check
    // before it is told the key is taken, so no Esc shortcut of the window runs instead.
    static bool escape(QObject *watched, QKeyEvent *key)
    {
        const auto *widget = qobject_cast<const QWidget *>(watched);
        if (!widget || key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) {
            return false;
        }
        QWidget *layer = topClosable(widget->window());
        if (!layer) {
            return false;
        }
        key->accept();
        if (key->type() == QEvent::KeyPress) {
            const std::function<void()> close = stateOf(layer)->close;
            close();
        }
        return true;
    }
};

QPointer<LayerWatch> gLayerWatch;

} // namespace

void PLLayers::install()
{
    if (gLayerWatch) {
        return;
    }
    gLayerWatch = new LayerWatch(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(gLayerWatch);
    QAccessible::installFactory(hostFactory);
}

void PLLayers::setLayer(QWidget *layer, std::function<void()> close)
{
    LayerState *state = stateOf(layer);
    if (!state) {
        state = new LayerState(layer);
        state->shownAt = layer->isHidden() ? 0 : ++gLayerShowCount;
        gLayers.erase(std::remove_if(gLayers.begin(), gLayers.end(), [](const QPointer<QWidget> &l) { return !l; }),
                      gLayers.end());
        gLayers.emplace_back(layer);
    }
    state->close = std::move(close);
    layer->setProperty(kLayerProperty, true);
    if (QWidget *host = layer->parentWidget()) {
        makeHost(host);
    }
}

bool PLLayers::covered(const QWidget *widget)
{
    if (!widget) {
        return false;
    }
    QRect shown;
    for (const QWidget *level = widget; !level->isWindow() && level->parentWidget(); level = level->parentWidget()) {
        const QWidget *parent = level->parentWidget();
        if (!parent->property(kHostProperty).toBool()) {
            continue;
        }
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(level)) + 1; i < siblings.size(); ++i) {
            const auto *layer = qobject_cast<const QWidget *>(siblings.at(i));
            if (!layer || !isShownLayer(layer)) {
                continue;
            }
            if (shown.isNull()) {
                shown = shownRect(widget);
            }
            if (globalRect(layer).contains(shown)) {
                return true;
            }
        }
    }
    return false;
}

bool PLLayers::held(const QWidget *widget)
{
    return covered(widget) || PLModalDialogs::heldByModal(widget);
}

void PLLayers::pressLater(QWidget *widget, std::function<void()> press)
{
    QPointer<QWidget> guarded(widget);
    QMetaObject::invokeMethod(
        widget,
        [guarded, press = std::move(press)] {
            if (guarded && guarded->isEnabled() && !held(guarded)) {
                press();
            }
        },
        Qt::QueuedConnection);
}
