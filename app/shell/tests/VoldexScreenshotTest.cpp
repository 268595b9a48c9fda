// The `voldex` program under Xvfb: a screenshot with the side menu open over the blurred section.

#include "program_wait.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace shelltest {
namespace {

// Mean brightness (0..255) of a rectangle of the picture.
double brightness(const QImage &image, const QRect &area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    }
    return count ? sum / count : 0;
}

// Pixels of a rectangle much darker than the background: text.
int darkPixels(const QImage &image, const QRect &area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
        }
    }
    return dark;
}

// Pixels of a rectangle whose right or lower neighbour differs from them by more than STEP in grey:
// the edges of text, icons and borders. A blurred picture has none, whatever its colours (a pane
// behind the menu is lighter or darker grey depending on whether its device has answered yet).
int sharpEdges(const QImage &image, const QRect &area, int step = 40)
{
    int edges = 0;
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            const int here = qGray(image.pixel(x, y));
            edges += (std::abs(qGray(image.pixel(x + 1, y)) - here) > step ||
                      std::abs(qGray(image.pixel(x, y + 1)) - here) > step)
                         ? 1
                         : 0;
        }
    }
    return edges;
}

TEST(VoldexScreenshot, MenuOpenOverTheBlurredSection)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString profile = work.path() + QStringLiteral("/profile");
    const QString shot = QString::fromUtf8(VOLDEX_TEST_TMPDIR) + QStringLiteral("/voldex-menu.png");
    QDir().mkpath(QString::fromUtf8(VOLDEX_TEST_TMPDIR));
    QFile::remove(shot);

#ifdef VOLDEX_PROFILE_PROGRAM
    // A profile as make run writes it: launched before, the demo recorder and its four channels.
    QProcess writer;
    writer.start(QString::fromUtf8(VOLDEX_PROFILE_PROGRAM),
                 {QStringLiteral("demo"), profile, QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--port"), QStringLiteral("9"), QStringLiteral("--user"), QStringLiteral("admin")});
    writer.write("demo-pass\n");
    writer.closeWriteChannel();
    ASSERT_TRUE(voldextest::WaitForProgram(writer, 120000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
#endif
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // libxkbcommon-x11 hands strndup a bound past its buffer (it stops at the NUL): strict string
    // checks would stop every xcb program at start.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    // Leaks of the system's libraries (D-Bus, fontconfig) are not the program's.
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") +
                                                           QString::fromUtf8(VOLDEX_SOURCE_DIR) +
                                                           QStringLiteral("/cmake/lsan.supp:print_suppressions=0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                   QString::fromUtf8(VOLDEX_PROGRAM), QStringLiteral("--profile"), profile,
                   QStringLiteral("--open-menu"), QStringLiteral("--screenshot"), shot, QStringLiteral("--quit-after"),
                   QStringLiteral("3")});
    ASSERT_TRUE(voldextest::WaitForProgram(process, 180000, profile + QStringLiteral("/cache/voldex/logs/voldex.log")));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    ASSERT_EQ(image.size(), QSize(390, 844));
    // The menu panel: light, with the section names written on it.
    EXPECT_GT(brightness(image, QRect(200, 600, 60, 100)), 220);
    EXPECT_GT(darkPixels(image, QRect(20, 80, 120, 460)), 200) << "section names in the menu";
    // Right of the panel: the section behind it (the live screen), its dark navigation bar blurred into
    // the light page below the pane grid.
    const double bar = brightness(image, QRect(300, 2, 80, 10));
    const double page = brightness(image, QRect(300, 600, 80, 80));
    EXPECT_LT(bar, page - 40);
    EXPECT_EQ(sharpEdges(image, QRect(300, 60, 80, 700)), 0) << "nothing sharp behind the menu";
}

} // namespace
} // namespace shelltest
