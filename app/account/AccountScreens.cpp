/*
 * Installs one shared cloud layer at start-up and leaves the screen map untouched.
 */
#include "account/AccountScreens.h"

#include "account/PLAccountCloudLayer.h"

#include "shell/AppCloudLayer.h"

#include <memory>

void registerAccountScreens(PLScreenMap &)
{
    AppCloudLayer::install(std::make_shared<PLAccountCloudLayer>());
}
