#pragma once
// Stateless utilities of the application layer: date, text and device-time conversions, the language
// checks, the cloud host, guide picture paths, the live screen's pane order, the phone model name and
// name checks. Dates are instants (QDateTime); a null QDateTime stands for "no date".

#include "foundation/PLDateUtil.h"

#include "foundation/PLSDKTypes.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <cstdint>

struct PLPublicUtil {
    // Date texts: long form "yyyy-MM-dd HH:mm:ss", short form "yyyy-MM-dd", in the phone's time zone.
    static QString getDateStringWithDate(const QDateTime &date);
    static QString getDateStringwithComponents(const PLDateComponents &components);
    static QDateTime getDateWithGregorianDateString(const QString &text);
    static QDateTime getDateWithCurCalendarDateString(const QString &text);
    static QDateTime getDateWithDateString(const QString &text, const QString &calendarId);
    static QDateTime getShortDateWithCurCalendarDateString(const QString &text);
    static QDateTime getShortDateWithDateString(const QString &text, const QString &calendarId);
    // "%i-%i-%i %02i:%02i:%02i" of the six fields.
    static QString getDateStringWithTimeStruct(const tagVOLDEXTime &time);
    static QDateTime getDateWithTime(const tagVOLDEXTime &time);
    static tagVOLDEXTime getGregorianTimeStructWithDate(const QDateTime &date);
    static tagVOLDEXTime getCurCalendarTimeStructWithDate(const QDateTime &date);
    static tagVOLDEXTime getTimeStructWithDate(const QDateTime &date, const QString &calendarId);
    static QDateTime getDateWithTimestamp(int32_t timestamp);
    static tagVOLDEXTime getTimeStructWithTimestamp(int32_t timestamp);
    // 0 when the fields do not make a date.
    static int32_t getTimestampWithTimeStruct(const tagVOLDEXTime &time);
    static QString getGregorianDateStringWithTimeStamp(int32_t timestamp);
    static QString getCurCalendarDateStringWithTimeStamp(int32_t timestamp);
    static QString getDateStringWithTimestamp(int32_t timestamp, const QString &calendarId);
    static bool isEmptyTimeStruct(const tagVOLDEXTime &time);

    // Language: Chinese interface when the first preferred language contains "zh-Hans".
    static bool showEnglish();
    static bool isLocalEnvironment();
    static bool showEnglishForLanguage(const QString &language);

    // Cloud service host of the stored application model (never empty).
    static QString hostName();
    // Host of a given model: 1 mainland, 3 international, the empty text for any other.
    static QString hostNameForAppModel(int32_t model);

    // Pane order of the live screen: transposes the d x d grid of each page (n = d * d panes per
    // page); its own inverse. A page size of 0 or less leaves the index as it is.
    static int32_t sortLiveIndex(int32_t index, int32_t screenModel);

    static QString guideImagePathWithName(const QString &name, const QString &type);
    static QString introImagePathWithName(const QString &name, const QString &type);
    // <directory>/<iphone4|iphone5>/<local|foreign>/<name>.<type> among the resources, or null.
    static QString fullScreenImagePathWithDirectory(const QString &directory, const QString &name, const QString &type);

    // A dynamic-DNS name: 4 to 63 letters, digits, "_" or "-".
    static bool isLegalDomainName(const QString &name);
    // The name with spaces and tabs removed at both ends.
    static QString modifyDeviceName(const QString &name);
    // The model name of this machine (by its uname machine identifier).
    static QString deviceName();
    static QString deviceNameForMachine(const QString &machine);
    // A dictionary as readable text for log lines; null for an empty dictionary.
    static QString logDic(const QVariantMap &dictionary);
};
