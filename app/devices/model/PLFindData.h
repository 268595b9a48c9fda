#pragma once
// One recording that a search found on a recorder: the SDK bridge makes one per result, the
// playback screens show and play them.

#include "foundation/PLSDKTypes.h"

#include <QString>

#include <cstdint>

struct PLFindData {
    QString fileName;
    tagVOLDEXTime startTime{};
    tagVOLDEXTime stopTime{};
    int32_t fileType = 0;       // the recording's type byte
    tagVOLDEXTime selectTime{}; // set by the playback screens, never by the search
};
