#pragma once
// The cloud account's part of the start-up: the first-launch push registration ("MobileInfo") goes
// to the cloud host it names through PLHttpApi, fire and forget. The automatic sign-in stays the
// shell's log line until the sign-in model takes it.

#include "shell/AppCloudLayer.h"

class PLAccountCloudLayer : public LoggingCloudLayer {
public:
    void setMobileInfo(const PLMobileInfoRequest &request) override;
};
