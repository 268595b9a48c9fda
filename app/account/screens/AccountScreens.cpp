#include "account/screens/AccountScreens.h"

#include "account/model/PLAccountCloudLayer.h"
#include "account/model/PLAccountDeviceCloud.h"
#include "account/screens/PLCloudAccountViewController.h"
#include "account/screens/PLCloudLoginViewController.h"
#include "account/screens/PLCloudSignUpViewController.h"
#include "account/screens/PLDeviceQRCodeRecordViewController.h"
#include "account/screens/PLDeviceShareRecordViewController.h"
#include "account/screens/PLModifyCloudDeviceViewController.h"
#include "account/screens/PLScanQRCodeViewController.h"
#include "account/screens/PLShareDeviceViewController.h"

#include "foundation/AppCloudLayer.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"

#include <memory>

void registerAccountScreens(PLScreenMap &map)
{
    AppCloudLayer::install(std::make_shared<PLAccountCloudLayer>());
    PLDeviceCloud::install(std::make_shared<PLAccountDeviceCloud>());
    map.registerSection(QLatin1String(PLScreenNames::kLoginSection), [] { return new PLLoginViewController; });
    map.registerScreen(QStringLiteral("PLLoginViewController"), [] { return new PLLoginViewController; });
    map.registerSection(QLatin1String(PLScreenNames::kCloudLoginSection),
                        [] { return new PLCloudLoginViewController; });
    map.registerScreen(QLatin1String(PLScreenNames::kCloudLoginScreen), [] { return new PLCloudLoginViewController; });
    map.registerSection(QLatin1String(PLScreenNames::kCloudAccountSection),
                        [] { return new PLCloudAccountViewController; });
    map.registerScreen(QStringLiteral("PLCloudSignUpViewController"), [] { return new PLCloudSignUpViewController; });
    map.registerScreen(QStringLiteral("PLCloudForgotPasswordViewController"),
                       [] { return new PLCloudForgotPasswordViewController; });
    map.registerScreen(QStringLiteral("PLModifyPhonenumberOrEmailViewController"),
                       [] { return new PLModifyPhonenumberOrEmailViewController; });
    map.registerScreen(QStringLiteral("PLAddNewPhonenumberOrEmailViewController"),
                       [] { return new PLAddNewPhonenumberOrEmailViewController; });
    map.registerScreen(QLatin1String(PLModifyUserNameViewController::kIdentifier),
                       [] { return new PLModifyUserNameViewController; });
    map.registerScreen(QStringLiteral("PLModifyCloudPasswordViewController"),
                       [] { return new PLModifyCloudPasswordViewController; });
    map.registerScreen(QStringLiteral("PLDeviceQRCodeRecordViewController"),
                       [] { return new PLDeviceQRCodeRecordViewController; });
    map.registerScreen(QLatin1String(PLScreenNames::kScanQRCodeScreen), [] { return new PLScanQRCodeViewController; });
    map.registerScreen(QLatin1String(PLScreenNames::kShareDeviceScreen),
                       [] { return new PLShareDeviceViewController; });
    map.registerScreen(QLatin1String(PLDeviceShareRecordViewController::kIdentifier),
                       [] { return new PLDeviceShareRecordViewController; });
    map.registerScreen(QLatin1String(PLModifyCloudDeviceViewController::kIdentifier),
                       [] { return new PLModifyCloudDeviceViewController; });
}
