/*
 * A collection of stateless helpers: conversions between dates, texts, time structures and
 * timestamps, and small lookups for language, cloud host, pane order, pictures and names. The date
 * functions read the time zone from SystemEnvironment at each call and differ mainly in the
 * calendar they use: Gregorian, the current one or one named by identifier. Structures become
 * dates by way of text, so the formatter and the parser have to agree. Failures come back as
 * invalid dates, zeroed structures, zero or empty strings.
 */
#include "foundation/PLPublicUtil.h"

#include "foundation/AppBundle.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/UserDefaults.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <optional>
#include <sys/utsname.h>

namespace {
constexpr const char *kChineseLanguageTag = "zh-Hans";
// Compared with the height in Qt's device-independent pixels, not with the physical resolution.
constexpr int kSmallScreenHeight = 480;

// Empty for an identifier PLCalendar does not know; the callers turn that into an invalid date, a
// zeroed structure or an empty text.
std::optional<PLCalendar> calendarFor(const QString &calendarId)
{
    return PLCalendar::calendarWithIdentifier(calendarId);
}

// An invalid date gives a structure of zeros, which isEmptyTimeStruct recognises. The fields are
// local time in the system's time zone.
tagVOLDEXTime timeStructOf(const QDateTime &date, const PLCalendar &calendar)
{
    tagVOLDEXTime t{};
    if (!date.isValid()) {
        return t;
    }
    const pldate::LocalFields f = pldate::fieldsOf(date, calendar, SystemEnvironment::timeZone());
    t.dwYear = static_cast<uint32_t>(f.year);
    t.dwMonth = static_cast<uint32_t>(f.month);
    t.dwDay = static_cast<uint32_t>(f.day);
    t.dwHour = static_cast<uint32_t>(f.hour);
    t.dwMinute = static_cast<uint32_t>(f.minute);
    t.dwSecond = static_cast<uint32_t>(f.second);
    return t;
}

struct MachineName {
    const char *machine;
    const char *name;
};

// Searched from the top by exact, case-sensitive match, so the order of the entries matters only
// if a machine were listed twice.
constexpr MachineName kMachineNames[] = {
    {"iPhone1,1", "iPhone 1G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "Verizon iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5C"},
    {"iPhone5,4", "iPhone 5C"},
    {"iPhone6,1", "iPhone 5S"},
    {"iPhone6,2", "iPhone 5S"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},
    {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,4", "iPad 2 (32nm)"},
    {"iPad2,5", "iPad mini (WiFi)"},
    {"iPad2,6", "iPad mini (GSM)"},
    {"iPad2,7", "iPad mini (CDMA)"},
    {"iPad3,1", "iPad 3(WiFi)"},
    {"iPad3,2", "iPad 3(CDMA)"},
    {"iPad3,3", "iPad 3(4G)"},
    {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4 (4G)"},
    {"iPad3,6", "iPad 4 (CDMA)"},
    {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
    {"iPad4,4", "iPad mini 2"},
    {"iPad4,5", "iPad mini 2"},
    {"iPad4,6", "iPad mini 2"},
    {"iPad4,7", "iPad mini 3"},
    {"iPad4,8", "iPad mini 3"},
    {"iPad4,9", "iPad mini 3"},
};
} // namespace

// Dates ----------------------------------------------------------------------------------------
QString PLPublicUtil::getDateStringWithDate(const QDateTime &date)
{
    return pldate::longText(date, PLCalendar::gregorian(), SystemEnvironment::timeZone());
}

// Unset parts fall back to the first of January of year 1 at 00:00:00, so a year and month alone
// mean the first day of that month at midnight. The parts are read in the current calendar, but
// the text comes out Gregorian, so the year can differ between input and output.
QString PLPublicUtil::getDateStringwithComponents(const PLDateComponents &c)
{
    auto orDefault = [](int value, int fallback) { return value == PLDateComponents::kUndefined ? fallback : value; };
    const pldate::LocalFields f{orDefault(c.year, 1), orDefault(c.month, 1),  orDefault(c.day, 1),
                                orDefault(c.hour, 0), orDefault(c.minute, 0), orDefault(c.second, 0)};
    const QDateTime date =
        pldate::dateFromFields(f, SystemEnvironment::currentCalendar(), SystemEnvironment::timeZone(), true);
    return getDateStringWithDate(date);
}

// Reads the digits as Gregorian whatever calendar the user has set, which makes it the counterpart
// of getDateStringWithDate.
QDateTime PLPublicUtil::getDateWithGregorianDateString(const QString &text)
{
    return pldate::parseLongText(text, PLCalendar::gregorian(), SystemEnvironment::timeZone());
}

// The same text can name another moment here than in the Gregorian variant, because its year,
// month and day are counted in the current calendar.
QDateTime PLPublicUtil::getDateWithCurCalendarDateString(const QString &text)
{
    return pldate::parseLongText(text, SystemEnvironment::currentCalendar(), SystemEnvironment::timeZone());
}

QDateTime PLPublicUtil::getDateWithDateString(const QString &text, const QString &calendarId)
{
    const std::optional<PLCalendar> calendar = calendarFor(calendarId);
    return calendar ? pldate::parseLongText(text, *calendar, SystemEnvironment::timeZone()) : QDateTime();
}

QDateTime PLPublicUtil::getShortDateWithCurCalendarDateString(const QString &text)
{
    return pldate::parseShortText(text, SystemEnvironment::currentCalendar(), SystemEnvironment::timeZone());
}

QDateTime PLPublicUtil::getShortDateWithDateString(const QString &text, const QString &calendarId)
{
    const std::optional<PLCalendar> calendar = calendarFor(calendarId);
    return calendar ? pldate::parseShortText(text, *calendar, SystemEnvironment::timeZone()) : QDateTime();
}

// Year, month and day are not padded, the time is: 5 March 2024, 07:08:09 becomes "2024-3-5
// 07:08:09". getDateWithTime feeds this text to the long-text parser, so a change of format has to
// suit that parser.
QString PLPublicUtil::getDateStringWithTimeStruct(const tagVOLDEXTime &t)
{
    return QString::asprintf("%i-%i-%i %02i:%02i:%02i", static_cast<int>(t.dwYear), static_cast<int>(t.dwMonth),
                             static_cast<int>(t.dwDay), static_cast<int>(t.dwHour), static_cast<int>(t.dwMinute),
                             static_cast<int>(t.dwSecond));
}

// The fields are taken as Gregorian local time. A structure filled by
// getCurCalendarTimeStructWithDate fits only while the current calendar is Gregorian.
QDateTime PLPublicUtil::getDateWithTime(const tagVOLDEXTime &time)
{
    return getDateWithGregorianDateString(getDateStringWithTimeStruct(time));
}

tagVOLDEXTime PLPublicUtil::getGregorianTimeStructWithDate(const QDateTime &date)
{
    return timeStructOf(date, PLCalendar::gregorian());
}

tagVOLDEXTime PLPublicUtil::getCurCalendarTimeStructWithDate(const QDateTime &date)
{
    return timeStructOf(date, SystemEnvironment::currentCalendar());
}

tagVOLDEXTime PLPublicUtil::getTimeStructWithDate(const QDateTime &date, const QString &calendarId)
{
    const std::optional<PLCalendar> calendar = calendarFor(calendarId);
    return calendar ? timeStructOf(date, *calendar) : tagVOLDEXTime{};
}

// The UTC specification affects only how the date object presents itself; the moment is the same,
// and the formatting functions apply the system time zone later. A signed 32-bit count reaches up
// to 2038-01-19 03:14:07 UTC.
QDateTime PLPublicUtil::getDateWithTimestamp(int32_t timestamp)
{
    return QDateTime::fromSecsSinceEpoch(timestamp, Qt::UTC);
}

tagVOLDEXTime PLPublicUtil::getTimeStructWithTimestamp(int32_t timestamp)
{
    return getGregorianTimeStructWithDate(getDateWithTimestamp(timestamp));
}

// Zero stands for a structure that gives no valid date, and is also the result for the epoch
// itself, so callers cannot tell the two apart.
int32_t PLPublicUtil::getTimestampWithTimeStruct(const tagVOLDEXTime &time)
{
    const QDateTime date = getDateWithTime(time);
    return date.isValid() ? static_cast<int32_t>(date.toSecsSinceEpoch()) : 0;
}

QString PLPublicUtil::getGregorianDateStringWithTimeStamp(int32_t timestamp)
{
    return getDateStringWithDate(getDateWithTimestamp(timestamp));
}

QString PLPublicUtil::getCurCalendarDateStringWithTimeStamp(int32_t timestamp)
{
    return pldate::longText(getDateWithTimestamp(timestamp), SystemEnvironment::currentCalendar(),
                            SystemEnvironment::timeZone());
}

QString PLPublicUtil::getDateStringWithTimestamp(int32_t timestamp, const QString &calendarId)
{
    const std::optional<PLCalendar> calendar = calendarFor(calendarId);
    return calendar ? pldate::longText(getDateWithTimestamp(timestamp), *calendar, SystemEnvironment::timeZone())
                    : QString();
}

// True for the zeroed structure that the conversions return for an invalid date or an unknown
// calendar. A single field other than zero makes it false.
bool PLPublicUtil::isEmptyTimeStruct(const tagVOLDEXTime &t)
{
    return t.dwYear == 0 && t.dwMonth == 0 && t.dwDay == 0 && t.dwHour == 0 && t.dwMinute == 0 && t.dwSecond == 0;
}

// Language and host ------------------------------------------------------------------------------
bool PLPublicUtil::showEnglishForLanguage(const QString &language)
{
    // Looks for the tag anywhere in the text, so "zh-Hans-CN" counts as Chinese too, while
    // "zh-Hant" and an empty text lead to English.
    return !language.contains(QLatin1String(kChineseLanguageTag));
}

bool PLPublicUtil::showEnglish()
{
    return showEnglishForLanguage(UserDefaults::standardUserDefaults().currentLanguage());
}

// Local means that the interface language is simplified Chinese; neither the region nor the
// network is looked at. The picture folders depend on it.
bool PLPublicUtil::isLocalEnvironment()
{
    return !showEnglish();
}

// The host depends on the stored app model, which is read afresh at each call, so a changed model
// takes effect without a restart.
QString PLPublicUtil::hostName()
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    return storage.readCloudHostWithAppModel(storage.readAppModel());
}

QString PLPublicUtil::hostNameForAppModel(int32_t model)
{
    return PLAppStorage::sharedInstance().readCloudHostWithAppModel(model);
}

// Pane order -------------------------------------------------------------------------------------
int32_t PLPublicUtil::sortLiveIndex(int32_t index, int32_t screenModel)
{
    // Returning early also keeps the divisions below from dividing by zero.
    if (screenModel <= 0) {
        return index;
    }
    // Swaps rows and columns within one page of a square grid; screenModel is the number of panes
    // on a page and should be a square number. With 4 panes the side is 2: index 5 lies on the
    // page starting at 4, at position 1, and becomes 4 + 0 + 2 * 1 = 6, while index 6 becomes 5.
    // Applying it twice gives the original index again.
    const int32_t side = static_cast<int32_t>(std::sqrt(static_cast<double>(screenModel)));
    const int32_t base = (index / screenModel) * screenModel;
    const int32_t position = index - base;
    return base + position / side + side * (position % side);
}

// Pictures ---------------------------------------------------------------------------------------
QString PLPublicUtil::guideImagePathWithName(const QString &name, const QString &type)
{
    return fullScreenImagePathWithDirectory(QStringLiteral("Guide"), name, type);
}

QString PLPublicUtil::introImagePathWithName(const QString &name, const QString &type)
{
    return fullScreenImagePathWithDirectory(QStringLiteral("Intro"), name, type);
}

QString PLPublicUtil::fullScreenImagePathWithDirectory(const QString &directory, const QString &name,
                                                       const QString &type)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the larger set is chosen. With the Guide directory and a Chinese
    // interface the folder is then "Guide/iphone5/local".
    const bool smallScreen = screen && screen->size().height() == kSmallScreenHeight;
    const QString sizeFolder = smallScreen ? QStringLiteral("iphone4") : QStringLiteral("iphone5");
    const QString languageFolder = isLocalEnvironment() ? QStringLiteral("local") : QStringLiteral("foreign");
    return AppBundle::pathForResource(name, type,
                                      directory + QLatin1Char('/') + sizeFolder + QLatin1Char('/') + languageFolder);
}

// Names ------------------------------------------------------------------------------------------
bool PLPublicUtil::isLegalDomainName(const QString &name)
{
    // Accepts 4 to 63 ASCII letters, digits, underscores and hyphens. A dot is refused, so this
    // fits a single name and not a full domain such as "a.example". The expression is static, so
    // it is built only once.
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9_-]{4,63}$"));
    return re.match(name).hasMatch();
}

QString PLPublicUtil::modifyDeviceName(const QString &name)
{
    return NSStringVerify::trimSpacesAndTabs(name);
}

// An unknown machine comes back unchanged, so the caller still has something to show.
QString PLPublicUtil::deviceNameForMachine(const QString &machine)
{
    for (const MachineName &entry : kMachineNames) {
        if (machine == QLatin1String(entry.machine)) {
            return QLatin1String(entry.name);
        }
    }
    return machine;
}

QString PLPublicUtil::deviceName()
{
    struct utsname info {};
    // The kernel's machine field is the key for the table; on a 64-bit PC it is "x86_64", which
    // the table maps to "Simulator". A failed call gives an empty name.
    if (::uname(&info) != 0) {
        return {};
    }
    return deviceNameForMachine(QString::fromLocal8Bit(info.machine));
}

QString PLPublicUtil::logDic(const QVariantMap &dictionary)
{
    // An empty map gives an empty text instead of a pair of braces.
    if (dictionary.isEmpty()) {
        return {};
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Indented));
}
