#pragma once
// The device screens (device list, add-device, edit-device): the stores and timers they work
// with, the form defaults kept as settings, and their registration in the screen map.
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLDeviceStores.h"

#include <QString>
#include <QStringList>

#include <functional>

class PLAlarmEventDao;
class PLAppStorage;
class PLLocalDeviceInfoDao;
class PLScreenMap;
class PLTimerSource;
class QFormLayout;
class QLineEdit;
class QMenu;
class QWidget;

struct PLDeviceScreenServices {
    PLDeviceStores live;
    PLLocalDeviceInfoDao &localDevices;
    PLAlarmEventDao &alarmEvents;
    PLAppStorage &storage;
    PLTimerSource &timers;

    PLDeviceInfoManager &devices() const { return live.devices; }
    PLChannelInfoManger &channels() const { return live.channels; }
    // The application's shared stores and the event loop's timers.
    static PLDeviceScreenServices shared();
};

// Values the device forms start from, kept in the user-defaults store (PLSettings::kDeviceFormUserName
// and the others; an empty or missing one reads as its entry's default), and the port field's first text.
struct PLDeviceFormSettings {
    static constexpr const char *kDefaultPort = "80";

    static QString defaultUserName();
    static QString defaultPassword();
    static QString mainlandServer();
    static QString internationalServer();
};

// The dynamic-DNS address of a device, "<domain>/<server>": split at the first "/" so that a
// server address holding "/" (a scheme, a path) comes back whole.
struct PLDDNSAddress {
    static bool isDDNSAddress(const QString &ip) { return ip.contains(QLatin1Char('/')); }
    static QString domain(const QString &ip) { return ip.section(QLatin1Char('/'), 0, 0); }
    static QString server(const QString &ip) { return ip.section(QLatin1Char('/'), 1); }
    static QString join(const QString &domain, const QString &server)
    {
        return QStringLiteral("%1/%2").arg(domain, server);
    }
};

// A form's choice sheet: a menu titled `title` with an entry per button and a cancel entry, popped
// up at `control`, the button that asked for it (over the middle of `owner` without one); `clicked`
// gets the entry's index, -1 for cancel. The menu deletes itself once closed. The title keeps
// kSheetTitleMargin pixels from either border.
inline constexpr int kSheetTitleMargin = 16;
QMenu *popUpDeviceFormSheet(QWidget *owner, const QWidget *control, const QString &title, const QStringList &buttons,
                            const std::function<void(int)> &clicked);

// A row of a device form: the title `title` (a key of the interface's texts) and a text field with
// the object name `name`, hidden text for a password; the title names the field for screen readers.
QLineEdit *addDeviceFormField(QFormLayout *form, const char *title, const char *name, bool password = false);

// The device list section (PLScreenNames::kDevicesSection), the add-device and the
// edit-device screens.
void registerDeviceScreens(PLScreenMap &map);

// Edit rules of the device forms' text fields: an edit is taken only when it starts before
// `position` (typing at the end stops at that many characters; -1: no limit), and with
// `addressCharacters` only when the inserted text is made of ASCII letters, digits, "-" and ".".
// A refused edit puts the text back as it was.
struct PLDeviceFieldRules {
    static void limit(QLineEdit *field, int position, bool addressCharacters = false);
    // Whether an edit that turns `before` into `after` is taken under those rules.
    static bool accepts(const QString &before, const QString &after, int position, bool addressCharacters);
};
