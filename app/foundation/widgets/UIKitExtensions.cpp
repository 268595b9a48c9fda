/*
 * Helpers for colours, plain images, parent lookup and widget opacity. The fades build on
 * opacity() and setOpacity(), which use the window's own opacity for a top-level widget and a
 * graphics effect for a child. A widget has one recorded fade at a time, kept in a dynamic
 * property, and a new fade replaces it.
 */
#include "foundation/widgets/UIKitExtensions.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

namespace {
constexpr const char *kFadeAnimationProperty = "plFadeAnimation";
constexpr int kRgbDigits = 6;
constexpr int kArgbDigits = 8;

int hexPair(const QString &digits, int at, bool *ok)
{
    return digits.mid(at, 2).toInt(ok, 16);
}
} // namespace

// Reads RRGGBB or AARRGGBB, with alpha first, after an optional "0x" or "#"; other input gives
// transparent. "#80FF0000" is red with alpha 128. The first length check counts the prefix too,
// and the exact length is tested after it is removed.
QColor UIColorExt::colorWithHexString(const QString &text)
{
    QString digits = text.trimmed().toUpper();
    if (digits.size() < kRgbDigits) {
        return QColor(Qt::transparent);
    }
    if (digits.startsWith(QLatin1String("0X"))) {
        digits = digits.mid(2);
    }
    if (digits.startsWith(QLatin1Char('#'))) {
        digits = digits.mid(1);
    }
    bool ok[4] = {true, true, true, true};
    if (digits.size() == kRgbDigits) {
        const int r = hexPair(digits, 0, &ok[0]);
        const int g = hexPair(digits, 2, &ok[1]);
        const int b = hexPair(digits, 4, &ok[2]);
        if (ok[0] && ok[1] && ok[2]) {
            return QColor(r, g, b, 255);
        }
    } else if (digits.size() == kArgbDigits) {
        const int a = hexPair(digits, 0, &ok[0]);
        const int r = hexPair(digits, 2, &ok[1]);
        const int g = hexPair(digits, 4, &ok[2]);
        const int b = hexPair(digits, 6, &ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3]) {
            return QColor(r, g, b, a);
        }
    }
    return QColor(Qt::transparent);
}

QImage UIImageExt::imageWithColor(const QColor &color, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The search starts at the parent, so `view` itself is not a match; subclasses of `cls` are. A
// null view gives null.
QWidget *UIViewExt::superviewWithSuperviewClass(QWidget *view, const QMetaObject &cls)
{
    for (QWidget *parent = view ? view->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (parent->metaObject()->inherits(&cls)) {
            return parent;
        }
    }
    return nullptr;
}

qreal UIViewExt::opacity(const QWidget *view)
{
    if (view->isWindow()) {
        return view->windowOpacity();
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void UIViewExt::setOpacity(QWidget *view, qreal value)
{
    if (view->isWindow()) {
        view->setWindowOpacity(value);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    if (!effect) {
        // The widget owns its effect and has room for one: setting this deletes an effect of
        // another kind.
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(value);
}

void UIViewExt::fade(QWidget *view, qreal to, int durationMs, const char *name, std::function<void()> finished)
{
    if (auto *running = view->property(kFadeAnimationProperty).value<QVariantAnimation *>()) {
        // Disconnected before it is stopped, so the replaced fade changes nothing more and its
        // `finished` callback does not run.
        running->disconnect();
        running->stop();
        running->deleteLater();
    }
    auto *animation = new QVariantAnimation(view);
    animation->setObjectName(QLatin1String(name));
    // Starting from the present opacity lets a fade that interrupts another go on without a jump.
    animation->setStartValue(opacity(view));
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    QPointer<QWidget> target(view);
    QObject::connect(animation, &QVariantAnimation::valueChanged, view, [target](const QVariant &value) {
        if (target) {
            setOpacity(target, value.toReal());
        }
    });
    QObject::connect(animation, &QVariantAnimation::finished, view,
                     [target, animation, to, finished = std::move(finished)] {
                         if (target) {
                             setOpacity(target, to);
                             // The record is cleared before `finished` runs, so a callback may
                             // start a new fade on the same widget without its record being wiped.
                             target->setProperty(kFadeAnimationProperty, QVariant());
                         }
                         animation->deleteLater();
                         if (finished) {
                             finished();
                         }
                     });
    view->setProperty(kFadeAnimationProperty, QVariant::fromValue(animation));
    animation->start();
}

// Both directions start from a fixed opacity, also in the middle of another fade. Showing a widget
// that is fading out replaces that fade, and its pending hide() goes with it.
void UIViewExt::setFadeHidden(QWidget *view, bool hidden)
{
    if (!view) {
        return;
    }
    if (hidden) {
        setOpacity(view, 1.0);
        QPointer<QWidget> target(view);
        // fadeOutHiddenAnimationStop: the widget is hidden once it has faded out.
        fade(view, 0.0, kFadeMs, kFadeOutAnimation, [target] {
            if (target) {
                target->hide();
            }
        });
    } else {
        // Set before show(), so that the widget does not appear at full strength before fading in.
        setOpacity(view, 0.0);
        view->show();
        fade(view, 1.0, kFadeMs, kFadeInAnimation);
    }
}
