/*
 * Turns the fixed-layout structs of the device SDK into Qt strings and application beans, and
 * writes text back into fixed character fields. Both record converters pass their character arrays
 * through the array overload of sdkFieldText, which supplies the field size, so a change to the
 * decoding rule reaches both. The functions keep no state and can be called in any order.
 */
#include "devices/model/PLSDKRecords.h"

#include "foundation/PLPublicUtil.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

QString sdkFieldText(const char *field, size_t size)
{
    if (field == nullptr) {
        return QStringLiteral("");
    }
    const size_t length = strnlen(field, size);
    // Stateless makes a character cut off at the end of the field count as an error; otherwise the
    // decoder would hold its bytes back and wait for more.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() gives a lazy proxy. Assigning it to a QString runs the conversion here, so
    // hasError() below sees its outcome.
    const QString text = decoder.decode(QByteArrayView(field, static_cast<qsizetype>(length)));
    if (decoder.hasError()) {
        return QStringLiteral("");
    }
    return text;
}

void putSdkText(char *field, size_t size, const QString &text)
{
    if (field == nullptr || size == 0) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    size_t length = std::min(static_cast<size_t>(bytes.size()), size - 1);
    // Example: size 4 and "abé" (61 62 C3 A9) start with length 3. Byte 3 is A9, a continuation
    // byte, so length drops to 2; byte 2 is C3, a lead byte, and "ab" is stored.
    while (length > 0 && length < static_cast<size_t>(bytes.size()) &&
           (static_cast<unsigned char>(bytes[static_cast<qsizetype>(length)]) & 0xC0) == 0x80) {
        --length; // a continuation byte would start the cut-off part: the whole character goes
    }
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), length);
}

QString streamDiagnosisText(const tagVOLDEXStreamDiag &diag)
{
    constexpr float kBitsPerKilobit = 1024.0f;
    constexpr float kKilobitsPerMegabit = 1024.0f;
    constexpr float kOneDecimalBelowKbps = 100.0f;
    constexpr float kWholeKbpsBelow = 1000.0f;
    // Units step by 1024, but the switch to megabits comes at 1000: 2097152 gives 2048 and prints
    // "2.00Mbps", 1024000 gives 1000 and prints "0.98Mbps".
    const float kbps = static_cast<float>(diag.ulBitRate) / kBitsPerKilobit;
    QString text;
    if (kbps < kOneDecimalBelowKbps) {
        text = QString::asprintf("%.1fKbps", static_cast<double>(kbps));
    } else if (kbps < kWholeKbpsBelow) {
        text = QString::asprintf("%.0fKbps", static_cast<double>(kbps));
    } else {
        text = QString::asprintf("%.2fMbps", static_cast<double>(kbps / kKilobitsPerMegabit));
    }
    if (diag.lLostPackets != 0) {
        // Lost packets and none received: everything was lost.
        const double lostShare =
            diag.lPackets != 0 ? static_cast<double>(diag.lLostPackets) / static_cast<double>(diag.lPackets) : 1.0;
        text += QString::asprintf(" %.1f%%", lostShare * 100.0);
    }
    return text;
}

void fillChannelDetail(PLChannelDetailInfoBean &detail, const tagVOLDEXVideoChlDetailInfo &row)
{
    detail.setChannelIndex(static_cast<int32_t>(row.ulChannelID));
    detail.setIsIPC(row.ulIsIPC != 0);
    detail.setChannelName(sdkFieldText(row.szName));
    detail.setStatusCode(static_cast<int32_t>(row.ulStatus));
    detail.setStreamNum(static_cast<int32_t>(row.ulStreamCnt));
    detail.setCameraTypeCode(static_cast<int32_t>(row.ulCameraType));
    detail.setIpAddress(sdkFieldText(row.szAddress));
}

PLAlarmEventBean alarmEventFromLogEntry(const tagVOLDEXAlarmLogInfo &entry)
{
    PLAlarmEventBean event;
    event.mainType = static_cast<int32_t>(entry.ulMainType);
    event.subType = static_cast<int32_t>(entry.ulSubType);
    event.channelIndex = static_cast<int32_t>(entry.ulChannelID);
    event.timestamp = PLPublicUtil::getTimestampWithTimeStruct(entry.stTime);
    event.userName = sdkFieldText(entry.szUserName);
    event.userAddr = sdkFieldText(entry.szUserAddr);
    return event;
}
