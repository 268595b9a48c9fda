// Texts of the device list's rows at the phone width (390) in both languages, offscreen.
#include "devices/screens/PLDeviceMangerTableViewCell.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

namespace {

// The device list's action rows and the network test's start button at the phone width (390) in
// both languages: every text fits its button, on two lines where one is too narrow.
TEST(DeviceRowTexts, FitTheirButtonsAtThePhoneWidthInBothLanguages)
{
    // The language is installed before the widgets are built, so that their texts are looked up in
    // the language being measured.
    for (PLInterfaceLanguage language : {PLInterfaceLanguage::Chinese, PLInterfaceLanguage::English}) {
        ASSERT_TRUE(PLLanguage::install(language));
        SCOPED_TRACE(language == PLInterfaceLanguage::English ? "English" : "Chinese");
        PLDeviceMangerTableViewCell row;
        row.setCellWithDelegate(nullptr); // as the list fills it: the upgrade button of an old device
        row.resize(390, PLDeviceMangerTableViewCell::kHeight);
        // The three member functions switch one and the same row between its layouts, so the loop
        // also covers a row that is reused for another kind of device.
        for (void (PLDeviceMangerTableViewCell::*show)() :
             {&PLDeviceMangerTableViewCell::showCloudView, &PLDeviceMangerTableViewCell::showShareView,
              &PLDeviceMangerTableViewCell::showLocalView}) {
            (row.*show)();
            row.show();
            // Pending layout and style events must run first; otherwise the sizes read below could
            // be those from before the switch.
            QCoreApplication::processEvents();
            for (QPushButton *button : row.findChildren<QPushButton *>()) {
                // Buttons that belong to the other layouts remain children of the row but are
                // hidden in it, and their sizes say nothing here.
                if (!button->isVisibleTo(&row)) {
                    continue;
                }
                QStyleOptionButton option;
                option.initFrom(button);
                // The style's margin is taken off on both sides: a contents width of 80 with a
                // margin of 4 leaves 72 for the text.
                const int room =
                    button->contentsRect().width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option);
                const QStringList lines = button->text().split(QLatin1Char('\n'));
                for (const QString &line : lines) {
                    EXPECT_LE(button->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
                }
                EXPECT_LE(lines.size() * button->fontMetrics().lineSpacing(), button->contentsRect().height())
                    << button->text().toStdString();
                // The line break exists for the eye only; the accessible name has a space in its
                // place, so "Cloud\nupgrade" is announced as "Cloud upgrade".
                EXPECT_EQ(button->accessibleName(),
                          QString(button->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            }
        }
        PLNetworkTestButton start(QRect(0, 0, 150, 110), QStringLiteral("nettest"), PLLocalizedString("开始测速"),
                                  Qt::blue, 18);
        const QRect place = start.titleRect();
        // The rectangle returned grows beyond the given one when the wrapped text does not fit,
        // which is what makes the containment check meaningful.
        const QRect needed =
            QFontMetrics(start.titleFont()).boundingRect(place, Qt::AlignCenter | Qt::TextWordWrap, start.title());
        EXPECT_TRUE(place.contains(needed)) << start.title().toStdString();
    }
    // The installed language outlasts this test, so Chinese is put back for whatever runs next.
    PLLanguage::install(PLInterfaceLanguage::Chinese);
}

TEST(DeviceRowTexts, ALongTextBreaksAtItsSpaces)
{
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
    // The room is measured from the longer word, so it holds either word alone but not the whole
    // text, whatever the font's real widths are.
    const int word = metrics.horizontalAdvance(QStringLiteral("upgrade"));
    struct Row {
        const char *what;
        const char *text;
        int room;
        const char *shown;
    } rows[] = {
        {"fits", "Cloud upgrade", 1000, "Cloud upgrade"},
        {"two lines", "Cloud upgrade", word, "Cloud\nupgrade"},
        {"a word longer than the room keeps its line", "Network test", 1, "Network\ntest"},
        {"no space to break at", "云升级", 1, "云升级"},
    };
    // A room of 1 pixel still gives whole words: the text breaks at spaces and never inside a
    // word, and a text without spaces comes back unchanged.
    for (const Row &row : rows) {
        EXPECT_EQ(PLFittedButtonText::broken(QString::fromUtf8(row.text), metrics, row.room),
                  QString::fromUtf8(row.shown))
            << row.what;
    }
}

} // namespace
