/*
 * Builds the one-line text of a channel's stream state, leaving out the PTZ error, timeout count
 * and playing types.
 */
#include "devices/model/PLPreviewInfoBean.h"

QString PLPreviewInfoBean::description() const
{
    return QStringLiteral("{ streamHandle=>%1, lastErrorCode=>%2, liveStreamType=>%3, recordingStreamType=>%4, "
                          "linkMode=>%5 }")
        .arg(streamHandle())
        .arg(lastErrorCode())
        .arg(liveStreamType())
        .arg(recordingStreamType())
        .arg(linkMode());
}
