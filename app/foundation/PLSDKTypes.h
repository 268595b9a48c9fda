#pragma once
// The device SDK's public records, constants and callback types as the application uses them: the one
// header through which the SDK's public header enters app/. The application makes its SDK calls,
// the start-up's and its callbacks' registration included, through the bridge devices/model/PLSDK.h
// (scripts/check-layers refuses a call of the SDK anywhere else).

#include "VoldexNetSDK.h"
