#pragma once
// The SDK's output records turned into the application's records. Texts of SDK records sit in
// fixed-size character fields: a field is read up to its first NUL or to its end when it is full
// (no terminator), and bytes that are not valid UTF-8 give the empty text.

#include "devices/model/PLAlarmEventBean.h"
#include "devices/model/PLChannelDetailInfoBean.h"

#include "foundation/PLSDKTypes.h"

#include <QString>

#include <cstddef>

QString sdkFieldText(const char *field, size_t size);

template <size_t N>
QString sdkFieldText(const char (&field)[N])
{
    return sdkFieldText(field, N);
}

// Copies a text into a fixed field of `size` bytes: at most size - 1 bytes, never cut inside a
// character, the rest zero (so always terminated).
void putSdkText(char *field, size_t size, const QString &text);

template <size_t N>
void putSdkText(char (&field)[N], const QString &text)
{
    putSdkText(field, N, text);
}

// "50.0Kbps", "500Kbps", "2.00Mbps" from the receive rate, followed by the lost share when packets
// were lost ("2.00Mbps 1.5%"); with packets lost and none received the share is "100.0%".
QString streamDiagnosisText(const tagVOLDEXStreamDiag &diag);

// The facts of one channel row: number, IPC flag, name, status (1 online, anything else offline),
// stream count, camera type, address.
void fillChannelDetail(PLChannelDetailInfoBean &detail, const tagVOLDEXVideoChlDetailInfo &row);

// The device's part of one log entry: time (seconds since 1970), main and sub type, channel,
// user name and address. Owner, device and channel name are the caller's.
PLAlarmEventBean alarmEventFromLogEntry(const tagVOLDEXAlarmLogInfo &entry);
