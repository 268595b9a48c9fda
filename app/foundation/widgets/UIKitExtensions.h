#pragma once
// Small helpers on colours, images and widgets that every screen uses.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

struct UIColorExt {
    // Trimmed and upper-cased text of at least 6 characters; a leading "0X", then a leading "#", is
    // removed; RRGGBB gives an opaque colour, AARRGGBB one with that alpha; anything else is clear.
    static QColor colorWithHexString(const QString &text);
};

struct UIImageExt {
    // An image of that size filled with the colour.
    static QImage imageWithColor(const QColor &color, const QSize &size);
};

struct UIViewExt {
    static constexpr int kFadeMs = 500;
    static constexpr const char *kFadeOutAnimation = "FADE_OUT_HIDDEN";
    static constexpr const char *kFadeInAnimation = "FADE_IN_SHOW";

    // The nearest ancestor widget of that class (the widget itself not included), or null.
    static QWidget *superviewWithSuperviewClass(QWidget *view, const QMetaObject &cls);
    template <typename T>
    static T *superviewWithSuperviewClass(QWidget *view)
    {
        return static_cast<T *>(superviewWithSuperviewClass(view, T::staticMetaObject));
    }
    // true: fades from 1 to 0 in 0.5 s, then hides the widget; false: shows it at 0 and fades to 1.
    static void setFadeHidden(QWidget *view, bool hidden);

    // Opacity of a widget: the window opacity of a window, an opacity effect on a child widget.
    static qreal opacity(const QWidget *view);
    static void setOpacity(QWidget *view, qreal opacity);
    // Animates the opacity (the animation is a child of the widget, named as given) and calls
    // `finished` when it ends; a new fade of the same widget replaces one still running.
    static void fade(QWidget *view, qreal to, int durationMs, const char *name, std::function<void()> finished = {});
};
