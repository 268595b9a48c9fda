#pragma once
// The device SDK's public records, constants and callback types as the application uses them: the one
// header through which the SDK's public header enters app/. The application makes its SDK calls
// through the bridge devices/model/PLSDK.h; the program's start-up alone sets the SDK's callbacks.

#include "VoldexNetSDK.h"
