/*
 * Connects the account code to the rest of the program: it installs two cloud layers and enters
 * the account screens in the screen map. An entry pairs a name with a factory that makes a new
 * screen when the map calls it. Sections and screens are entered by separate calls, and the
 * difference matters later: account::showNextOrGoBack makes a section the root content but pushes
 * a plain screen.
 */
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
    // The layers are handed over as shared pointers and nothing is kept here, so their lifetime is
    // up to the place they are installed in.
    AppCloudLayer::install(std::make_shared<PLAccountCloudLayer>());
    PLDeviceCloud::install(std::make_shared<PLAccountDeviceCloud>());
    // The same class is entered twice, here as a section and below as a screen, so it can be
    // reached by either name. The cloud sign-in is treated the same way.
    map.registerSection(QLatin1String(PLScreenNames::kLoginSection), [] { return new PLLoginViewController; });
    map.registerScreen(QLatin1String(PLLoginViewController::kIdentifier), [] { return new PLLoginViewController; });
    map.registerSection(QLatin1String(PLScreenNames::kCloudLoginSection),
                        [] { return new PLCloudLoginViewController; });
    map.registerScreen(QLatin1String(PLScreenNames::kCloudLoginScreen), [] { return new PLCloudLoginViewController; });
    // The account page is entered as a section only.
    map.registerSection(QLatin1String(PLScreenNames::kCloudAccountSection),
                        [] { return new PLCloudAccountViewController; });
    map.registerScreen(QLatin1String(PLCloudSignUpViewController::kIdentifier),
                       [] { return new PLCloudSignUpViewController; });
    map.registerScreen(QLatin1String(PLCloudForgotPasswordViewController::kIdentifier),
                       [] { return new PLCloudForgotPasswordViewController; });
    // Step one of the account change creates step two by its identifier once the code is verified,
    // so both of these entries are needed for the change to finish.
    map.registerScreen(QLatin1String(PLModifyPhonenumberOrEmailViewController::kIdentifier),
                       [] { return new PLModifyPhonenumberOrEmailViewController; });
    map.registerScreen(QLatin1String(PLAddNewPhonenumberOrEmailViewController::kIdentifier),
                       [] { return new PLAddNewPhonenumberOrEmailViewController; });
    map.registerScreen(QLatin1String(PLModifyUserNameViewController::kIdentifier),
                       [] { return new PLModifyUserNameViewController; });
    map.registerScreen(QLatin1String(PLModifyCloudPasswordViewController::kIdentifier),
                       [] { return new PLModifyCloudPasswordViewController; });
    map.registerScreen(QLatin1String(PLDeviceQRCodeRecordViewController::kIdentifier),
                       [] { return new PLDeviceQRCodeRecordViewController; });
    // A name from PLScreenNames can be used by code that does not include the screen's header,
    // unlike a kIdentifier of the class.
    map.registerScreen(QLatin1String(PLScreenNames::kScanQRCodeScreen), [] { return new PLScanQRCodeViewController; });
    map.registerScreen(QLatin1String(PLScreenNames::kShareDeviceScreen),
                       [] { return new PLShareDeviceViewController; });
    map.registerScreen(QLatin1String(PLDeviceShareRecordViewController::kIdentifier),
                       [] { return new PLDeviceShareRecordViewController; });
    map.registerScreen(QLatin1String(PLModifyCloudDeviceViewController::kIdentifier),
                       [] { return new PLModifyCloudDeviceViewController; });
}
