/*
 * Gives the device screens what they share: the services, the form defaults kept in the settings,
 * rules for typing in a field, the registration of screens by name, and builders for form rows and
 * button sheets. The typing rules work in two parts: limit puts a validator on a field, and the
 * validator passes the last text taken and the new one to accepts, which works out what changed
 * and allows or refuses it.
 */
#include "devices/screens/PLDeviceScreens.h"

#include "devices/screens/PLAddDeviceViewController.h"
#include "devices/screens/PLAutoSearchDeviceViewController.h"
#include "devices/screens/PLWiFiConfigurationViewController.h"
#include "devices/model/PLAlarmEventDao.h"
#include "devices/screens/PLDevicesManagerViewController.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "devices/screens/PLModifyLocalDeviceViewController.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLSettings.h"
#include "foundation/PLTimerSource.h"
#include "foundation/UserDefaults.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLPopupMenus.h"
#include "foundation/screens/PLScreenMap.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QValidator>

PLDeviceScreenServices PLDeviceScreenServices::shared()
{
    return PLDeviceScreenServices{PLDeviceStores::shared(), PLLocalDeviceInfoDao::sharedInstance(),
                                  PLAlarmEventDao::sharedInstance(), PLAppStorage::sharedInstance(),
                                  PLTimerSource::eventLoop()};
}

namespace {

QString setting(const PLStoredValue &entry)
{
    const QString value = UserDefaults::standardUserDefaults().stringForKey(QLatin1String(entry.storageKey));
    // An empty stored text counts as unset, so clearing a setting brings its default back.
    return value.isEmpty() ? QString::fromUtf8(entry.defaultText) : value;
}

} // namespace

QString PLDeviceFormSettings::defaultUserName()
{
    return setting(PLSettings::kDeviceFormUserName);
}

QString PLDeviceFormSettings::defaultPassword()
{
    return setting(PLSettings::kDeviceFormPassword);
}

QString PLDeviceFormSettings::mainlandServer()
{
    return setting(PLSettings::kDDNSMainlandServer);
}

QString PLDeviceFormSettings::internationalServer()
{
    return setting(PLSettings::kDDNSInternationalServer);
}

// position limits where an edit may begin, not how long the text may get. With position 5, typing
// after "12345" begins at 5 and is refused, while inserting "9" in front of it begins at 0 and
// passes. A negative position turns this limit off.
bool PLDeviceFieldRules::accepts(const QString &before, const QString &after, int position, bool addressCharacters)
{
    // QLineEdit also asks about the unchanged text, for instance on Enter. A full "12345" would
    // otherwise have head 5 and be refused at position 5.
    if (before == after) {
        return true;
    }
    // The edit is the part between the common head and the common tail of the two texts.
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    qsizetype tail = 0;
    // Bounded by what the head left, so the two cannot overlap: from "aa" to "aaa" the head is 2,
    // the tail 0, and the edit is the third letter.
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    if (position >= 0 && head >= position) {
        return false;
    }
    if (addressCharacters) {
        // Checks the inserted characters alone: from "a.b" to "a.xb" the head is 2 and the tail 1,
        // so just the x is tested. A plain deletion leaves this range empty and passes.
        for (qsizetype i = head; i < after.size() - tail; ++i) {
            const QChar c = after[i];
            const bool ok =
                (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.');
            if (!ok) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Judges each edit of its field (QLineEdit asks before it takes typed or pasted text; texts the
// program sets are not asked about).
class PLEditRuleValidator : public QValidator {
public:
    PLEditRuleValidator(QLineEdit *field, int position, bool addressCharacters)
        : QValidator(field), accepted_(field->text()), position_(position), addressCharacters_(addressCharacters)
    {
        // The field's text while an edit is judged is already the new one: keep the last one taken.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { accepted_ = text; });
    }
    State validate(QString &input, int &) const override
    {
        // An edit is taken or dropped whole, with no Intermediate state. accepted_ still holds the
        // text before the edit here, because textChanged comes after the edit is taken.
        return PLDeviceFieldRules::accepts(accepted_, input, position_, addressCharacters_) ? Acceptable : Invalid;
    }

private:
    QString accepted_;
    int position_;
    bool addressCharacters_;
};

} // namespace

void PLDeviceFieldRules::limit(QLineEdit *field, int position, bool addressCharacters)
{
    // setValidator does not take ownership; the field deletes the validator as its parent.
    field->setValidator(new PLEditRuleValidator(field, position, addressCharacters));
}

void registerDeviceScreens(PLScreenMap &map)
{
    // The map gets factories, not screens, and a factory makes a new screen at each call. The
    // devices manager goes in twice, as a section and as a screen.
    map.registerSection(QLatin1String(PLDevicesManagerViewController::kSection),
                        [] { return new PLDevicesManagerViewController; });
    map.registerScreen(QLatin1String(PLDevicesManagerViewController::kIdentifier),
                       [] { return new PLDevicesManagerViewController; });
    map.registerScreen(QLatin1String(PLAddDeviceViewController::kIdentifier),
                       [] { return new PLAddDeviceViewController; });
    map.registerScreen(QLatin1String(PLModifyLocalDeviceViewController::kIdentifier),
                       [] { return new PLModifyLocalDeviceViewController; });
    map.registerScreen(QLatin1String(PLAutoSearchDeviceViewController::kIdentifier),
                       [] { return new PLAutoSearchDeviceViewController; });
    map.registerScreen(QLatin1String(PLWiFiConfigurationViewController::kIdentifier),
                       [] { return new PLWiFiConfigurationViewController; });
}

QLineEdit *addDeviceFormField(QFormLayout *form, const char *title, const char *name, bool password)
{
    auto *field = new PLBaseTextField(form->parentWidget());
    field->setObjectName(QLatin1String(name));
    if (password) {
        field->setEchoMode(QLineEdit::Password);
    }
    auto *label = new PLBaseItemTitleLabel(PLLocalizedString(title));
    // The buddy gives the field its name for a screen reader.
    label->setBuddy(field);
    form->addRow(label, field);
    return field;
}

// clicked gets the button's index, or -1 for the cancel entry; closing the menu without choosing
// an entry calls nothing. The menu deletes itself once closed, so the returned pointer must not be
// used after that.
QMenu *popUpDeviceFormSheet(QWidget *owner, const QWidget *control, const QString &title, const QStringList &buttons,
                            const std::function<void(int)> &clicked)
{
    auto *menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(title);
    menu->setAccessibleName(title); // what a screen reader announces as the sheet opens
    menu->addSection(title);
    // The style sizes a section to its text alone: the title would touch the sheet's right border.
    menu->setMinimumWidth(menu->fontMetrics().horizontalAdvance(title) + 2 * kSheetTitleMargin);
    for (int i = 0; i < buttons.size(); ++i) {
        // Captures copies, since the menu can outlive this call and the caller's function object.
        // With owner as context, the callback no longer runs once the owner is gone.
        QObject::connect(menu->addAction(buttons[i]), &QAction::triggered, owner, [clicked, i] { clicked(i); });
    }
    QObject::connect(menu->addAction(PLLocalizedString("取消")), &QAction::triggered, owner,
                     [clicked] { clicked(-1); });
    PLPopupMenus::popUpAt(menu, control, owner);
    return menu;
}
