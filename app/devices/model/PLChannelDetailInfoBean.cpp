/*
 * Formats a detail record as one line of text; fields are read one after another, so a concurrent
 * write can show old beside new.
 */
#include "devices/model/PLChannelDetailInfoBean.h"

QString PLChannelDetailInfoBean::description() const
{
    return QStringLiteral("{ channelIndex=>%1, isIPC=>%2, channelName=>%3, statusCode=>%4, streamNum=>%5, "
                          "cameraTypeCode=>%6, ipAddress=>%7 }")
        .arg(channelIndex())
        .arg(isIPC() ? 1 : 0)
        .arg(channelName())
        .arg(statusCode())
        .arg(streamNum())
        .arg(cameraTypeCode())
        .arg(ipAddress());
}
