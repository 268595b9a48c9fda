#pragma once
// Shared set-up of the foundation screens' tests: the screens in the screen map, a navigation
// controller on screen, clean lock settings, and a synthetic mouse drag over the pattern view.

#include "foundation/PLSettings.h"
#include "foundation/screens/FoundationScreens.h"
#include "foundation/screens/GesturePwdView.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLLockPassword.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"
#include "shell/ShellScreens.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <vector>

namespace screentest {

constexpr int kWaitMs = 60000; // ends only a test whose event never comes

// Press at the first point, move through the others, release at the last (view coordinates).
inline void drag(QWidget *view, const std::vector<QPointF> &points)
{
    auto send = [view](QEvent::Type type, const QPointF &at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (size_t i = 1; i < points.size(); ++i) {
        send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

// A drag through the centres of the points of a pattern ("1236"), in steps of a few pixels, so the
// finger passes every area on its way.
inline void drawPattern(GesturePwdView *view, const QString &pattern, double step = 4)
{
    std::vector<QPointF> points;
    for (const QChar c : pattern) {
        const QPointF to = view->getPointByNumber(c.digitValue());
        if (points.empty()) {
            points.push_back(to);
            continue;
        }
        const QPointF from = points.back();
        const double length = QLineF(from, to).length();
        const int steps = std::max(1, static_cast<int>(length / step));
        for (int i = 1; i <= steps; ++i) {
            points.push_back(from + (to - from) * (static_cast<double>(i) / steps));
        }
    }
    drag(view, points);
}

inline void clearLock()
{
    UserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(PLSettings::kLockLegacyDigest.storageKey));
    PLLockPassword::standard().removePassword();
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerShellScreens(PLScreenMap::shared());
        registerFoundationScreens(PLScreenMap::shared());
        clearLock();
    }
    void TearDown() override
    {
        delete navigation;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(apptest::waitUntil([] { return apptest::noToastLeft(); }, kWaitMs));
        clearLock();
    }
    // A navigation controller on screen with that first screen.
    void show(QWidget *first)
    {
        navigation = new PLBaseNavigationController(first);
        navigation->resize(390, 800);
        navigation->show();
        navigation->viewWillAppear();
        navigation->viewDidAppear();
    }
    template <typename T>
    T *top() const
    {
        return qobject_cast<T *>(navigation->topViewController());
    }
    static bool toasted(const char *text) { return apptest::toastTexts().contains(QString::fromUtf8(text)); }

    PLBaseNavigationController *navigation = nullptr;
};

} // namespace screentest
