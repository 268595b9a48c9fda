#pragma once
// What the account folder's screen tests against cloud-sim share: the wait for an event, the
// toasts shown, the requests the simulator took, and the phone-sized screen stack the screens are
// pushed on.

#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseViewController.h"

#include "foundation/AppWindow.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/TOBRProgressHUD.h"

#include "cloud_sim_runner.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace accounttest {

inline constexpr int kWaitMs = 90000; // only ends a test whose event never comes

inline bool waitFor(const std::function<bool()> &condition)
{
    return apptest::waitUntil(condition, kWaitMs);
}

inline bool toastShown(const QString &text)
{
    return waitFor([&] { return apptest::toastTexts().contains(text); });
}

inline std::string str(const QString &text)
{
    return text.toStdString();
}

// The bodies of the POST "v2/s" requests with that operation, in the order the simulator took them.
inline std::vector<nlohmann::json> posts(cloudsimtest::CloudSimRunner &sim, const std::string &operation)
{
    std::vector<nlohmann::json> found;
    for (const nlohmann::json &request : sim.Requests()) {
        if (request.value("path", "") == "/v2/s" && request["body"].value("t", "") == operation) {
            found.push_back(request["body"]);
        }
    }
    return found;
}

// A phone-sized navigation stack over an empty screen, shown and standing for the application's
// window (alerts and toasts go there), with no toast recorded yet.
inline std::unique_ptr<PLBaseNavigationController> showScreenStack()
{
    auto nav = std::make_unique<PLBaseNavigationController>(new PLBaseViewController);
    nav->resize(390, 844);
    nav->show();
    AppWindow::setDelegateWindow(nav.get());
    apptest::clearToasts();
    return nav;
}

// Closes the stack with its screens, the busy indicator and the toasts.
inline void closeScreenStack(std::unique_ptr<PLBaseNavigationController> &nav)
{
    AppWindow::setDelegateWindow(nullptr);
    nav.reset();
    TOBRProgressHUD::dismiss();
    apptest::clearToasts();
}

} // namespace accounttest
