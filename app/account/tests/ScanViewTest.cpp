// The scanner's picture and scan window offscreen: where the window, the shades, the line, the
// hint and the buttons go for a view size, the line's wrap, frames shown filling the view and
// darkened around the window, the scan line after camera and picture reads, repaints of the line
// alone, and a burst of frames from another thread.

#include "account/model/PLQRCodeImage.h"
#include "account/screens/PLScanQRCodeViewController.h"
#include "account/screens/PLScanView.h"
#include "account/tests/VideoFrames.h"

#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 60000; // only ends a test whose event never comes

// False means that the time ran out, so callers assert on the result. Many of the conditions here
// come true only through timers, paints or queued calls on this very thread, so the wait has to
// keep the event loop running.
bool waitFor(const std::function<bool()> &condition)
{
    return apptest::waitUntil(condition, kWaitMs);
}

std::string describe(const QColor &color)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue()).toStdString();
}

::testing::AssertionResult colourNear(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    // Each channel is judged alone and alpha is ignored: with the default tolerance an expected
    // 100 accepts 97 to 103. The slack absorbs rounding from blending and scaling; checks on
    // colours drawn unblended pass 0 instead.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << describe(actual) << " is not " << describe(expected);
}

// The colour expected under the shade around the window: (200, 100, 50) becomes (100, 50, 25).
QColor halved(const QColor &color)
{
    return QColor(color.red() / 2, color.green() / 2, color.blue() / 2);
}

// The colour expected under the half-transparent line: green (0, 255, 0) over (200, 100, 50) gives
// (100, 177, 25), with the halves cut off.
QColor mixed(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

QImage solid(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Counts the repaint requests and paints that reach a widget.
class EventRecorder : public QObject {
public:
    std::vector<QRegion> paints;
    // Calls queued to the widget from another thread arrive as MetaCall events, so this counts the
    // repaint requests that cross threads and not the paints that follow them.
    int metaCalls = 0;

protected:
    // Returns false so that the event still reaches the widget; recording must not change what is
    // drawn. A filter is called in the watched widget's thread, so the two members need no lock.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            paints.push_back(static_cast<QPaintEvent *>(event)->region());
        } else if (event->type() == QEvent::MetaCall) {
            ++metaCalls;
        }
        return false;
    }
};

// Geometry ------------------------------------------------------------------------------------------------

TEST(ScanLayout, WindowShadesAndControlsFollowTheViewSize)
{
    struct Row {
        const char *name;
        QSizeF size;
    };
    // The third row gives a window at (75.5, 302.5). In the last one the window starts at (-20,
    // -20) and covers the whole view.
    const Row rows[] = {
        {"portrait window", {390, 844}},
        {"landscape window", {1280, 720}},
        {"odd sizes put the window on half pixels", {391, 845}},
        {"a view smaller than the window has nothing to shade", {200, 200}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const qreal w = row.size.width();
        const qreal h = row.size.height();
        const PLScanView::Layout layout = PLScanView::layoutForSize(row.size);
        // For 390 x 844 this is x 75 to 315 and y 302 to 542, the numbers behind most of the
        // positions used further down.
        const QRectF window((w - 240) / 2, (h - 240) / 2, 240, 240);
        EXPECT_EQ(layout.window, window);
        EXPECT_EQ(layout.lineStart, QRectF(window.left() + 5, window.top(), 230, 1));
        EXPECT_EQ(layout.hint, QRectF(0, window.bottom() + 10, w, 40));
        // The buttons keep to the right edge: at width 390 the album button spans x 292 to 336 and
        // the torch button 341 to 385, which leaves 5 pixels between them and 5 to the edge. A
        // fractional width is cut to whole pixels.
        EXPECT_EQ(layout.albumButton, QRect(int(w) - 98, 20, 44, 44));
        EXPECT_EQ(layout.torchButton, QRect(int(w) - 49, 20, 44, 44));

        // The shades lie in the view, apart from each other and from the window, and together cover
        // all of the view outside the window.
        const QRectF view(QPointF(0, 0), row.size);
        qreal shaded = 0;
        for (size_t i = 0; i < layout.shades.size(); ++i) {
            const QRectF &shade = layout.shades[i];
            EXPECT_GE(shade.width(), 0) << i;
            EXPECT_GE(shade.height(), 0) << i;
            // An empty shade has to be let through first, because QRectF::contains() is false for
            // a rectangle without area.
            EXPECT_TRUE(shade.isEmpty() || view.contains(shade)) << i;
            // Rectangles that only share an edge do not intersect in Qt, so shades may touch the
            // window and each other.
            EXPECT_FALSE(shade.intersects(window)) << i;
            for (size_t j = i + 1; j < layout.shades.size(); ++j) {
                EXPECT_FALSE(shade.intersects(layout.shades[j])) << i << " and " << j;
            }
            shaded += shade.width() * shade.height();
        }
        // Since the shades are inside the view and do not overlap, equal area proves that they
        // leave no gap: for 390 x 844 it is 329160 - 57600 = 271560. The last factor makes the
        // expected area 0 once either side of the view is shorter than the window.
        EXPECT_DOUBLE_EQ(shaded, std::max<qreal>(0, w * h - 240 * 240) * (w >= 240 && h >= 240 ? 1 : 0));
    }
}

TEST(ScanLayout, LineStepsDownAndWrapsToTheWindowTop)
{
    struct Row {
        const char *name;
        qreal height;
        qreal top;
        qreal next;
    };
    // At height 844 the window spans 302 to 542 and the line is one pixel high, so 541 is its last
    // row and the next step returns to 302. Anything already past that, as after the view shrank,
    // goes back to the top as well instead of running on.
    const Row rows[] = {
        {"from the window top", 844, 302, 303},   {"one row above the bottom", 844, 540, 541},
        {"the last row wraps", 844, 541, 302},    {"past the bottom (a shrunk view) wraps", 844, 600, 302},
        {"half-pixel window", 845, 302.5, 303.5}, {"half-pixel window wraps", 845, 541.5, 302.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(PLScanView::nextLineTop(row.top, row.height), row.next);
    }

    // On the widget: 240 steps take the line through every row of the window and back to its top.
    PLScanView view;
    // The view is never shown; its size alone decides where the line starts.
    view.resize(390, 844);
    const QRectF start = view.lineRect();
    EXPECT_EQ(start, PLScanView::layoutForSize(view.size()).lineStart);
    // 239 steps lead from 302 to 541, and the call after the loop is the 240th, which wraps.
    // ASSERT ends the test at the first wrong row, as every later one would be off too.
    for (int step = 1; step < 240; ++step) {
        view.lineAnimation();
        ASSERT_EQ(view.lineRect(), start.translated(0, step));
    }
    view.lineAnimation();
    EXPECT_EQ(view.lineRect(), start);
}

TEST(ScanLayout, FrameFillsTheViewCroppedAtItsCentre)
{
    struct Row {
        const char *name;
        QSizeF frame;
        QSizeF view;
        QRectF shown;
    };
    // The part of the frame that has the view's proportions: 720 * 390 / 844 is about 332.7
    // columns, starting near 473.65, and 720 * 720 / 1280 is 405 rows, starting at 437.5.
    const qreal tallWidth = 720.0 * 390 / 844;
    const qreal wideHeight = 720.0 * 720 / 1280;
    const Row rows[] = {
        {"wide frame in a tall view keeps the middle columns",
         {1280, 720},
         {390, 844},
         {(1280 - tallWidth) / 2, 0, tallWidth, 720}},
        {"tall frame in a wide view keeps the middle rows",
         {720, 1280},
         {1280, 720},
         {0, (1280 - wideHeight) / 2, 720, wideHeight}},
        {"same shape, another size: all of it", {1280, 720}, {640, 360}, {0, 0, 1280, 720}},
        {"empty frame", {0, 0}, {390, 844}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRectF shown = PLScanView::fillSourceRect(row.frame, row.view);
        // The widths come from divisions that are not exact, hence the tolerance. An empty frame
        // must give an empty rectangle, not the result of dividing by its zero size.
        EXPECT_NEAR(shown.x(), row.shown.x(), 0.01);
        EXPECT_NEAR(shown.y(), row.shown.y(), 0.01);
        EXPECT_NEAR(shown.width(), row.shown.width(), 0.01);
        EXPECT_NEAR(shown.height(), row.shown.height(), 0.01);
    }
}

// The screen -------------------------------------------------------------------------------------------------

class ScanScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        scanner_ = new PLScanQRCodeViewController;
        scanner_->resize(390, 844);
        scanner_->show();
        // The tests reach straight for the scan view, the buttons and the video sink, so none of
        // them may begin before the view is loaded.
        ASSERT_TRUE(waitFor([&] { return scanner_->isViewLoaded(); }));
    }
    // The QPointer turns null if the screen is destroyed earlier, and deleting null does nothing,
    // so the screen cannot be deleted twice.
    void TearDown() override { delete scanner_.data(); }

    PLScanView *view() const { return scanner_->scanView(); }
    // Worked out from the current size at each call, so it stays right after a resize.
    PLScanView::Layout layout() const { return PLScanView::layoutForSize(view()->size()); }
    // Uses view coordinates directly as image pixels, which holds while the grabbed picture has a
    // device pixel ratio of 1.
    QColor pixel(const QImage &shot, const QPointF &at) const { return shot.pixelColor(at.toPoint()); }

    QPointer<PLScanQRCodeViewController> scanner_;
};

TEST_F(ScanScreen, ControlsSitWhereTheLayoutPutsThem)
{
    const PLScanView::Layout expected = layout();
    EXPECT_EQ(view()->geometry(), scanner_->rect());
    EXPECT_EQ(scanner_->albumButton->geometry(), expected.albumButton);
    EXPECT_EQ(scanner_->lightButton->geometry(), expected.torchButton);
    // A widget's geometry is in whole pixels, so the hint's rectangle is rounded before it is
    // compared.
    EXPECT_EQ(scanner_->hintLabel->geometry(), expected.hint.toRect());
    EXPECT_TRUE(scanner_->hintLabel->wordWrap());
    EXPECT_EQ(scanner_->hintLabel->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(colourNear(scanner_->hintLabel->palette().color(QPalette::WindowText), Qt::white, 0));
    EXPECT_EQ(scanner_->hintLabel->font().pixelSize(), 12);
    ASSERT_NE(scanner_->lineTimer(), nullptr);
    EXPECT_TRUE(scanner_->lineTimer()->isActive());
    // One row each 5 ms: a pass over the 240 rows takes at least 1.2 seconds.
    EXPECT_EQ(scanner_->lineTimer()->interval(), 5);

    // A resized screen moves them along.
    scanner_->resize(1280, 720);
    // Checked without a turn of the event loop in between, so the controls have to be moved within
    // the resize itself.
    EXPECT_EQ(view()->geometry(), scanner_->rect());
    EXPECT_EQ(scanner_->lightButton->geometry(), PLScanView::layoutForSize(QSizeF(1280, 720)).torchButton);
    EXPECT_EQ(scanner_->hintLabel->geometry(), PLScanView::layoutForSize(QSizeF(1280, 720)).hint.toRect());
}

TEST_F(ScanScreen, FrameFillsTheWindowAndIsDarkenedAroundIt)
{
    // Thirds of red, green and blue: filling a tall view shows only green, where a stretched frame
    // would show red and blue at the sides and a fitted one would leave grey bars.
    QImage bands(1280, 720, QImage::Format_ARGB32);
    bands.fill(Qt::green);
    for (int y = 0; y < bands.height(); ++y) {
        // 1280 / 3 is 426, so red fills columns 0 to 425, blue 854 to 1279, and green the 428
        // between. The tall view shows about columns 474 to 806, all of them green.
        for (int x = 0; x < 1280 / 3; ++x) {
            bands.setPixelColor(x, y, Qt::red);
            bands.setPixelColor(1279 - x, y, Qt::blue);
        }
    }
    struct Row {
        const char *name;
        QVideoFrame frame;
    };
    const Row rows[] = {
        {"no frame yet: the plain background", QVideoFrame()},
        {"packed RGB",
         videoframes::frameOf(solid({640, 480}, QColor(200, 100, 50)), QVideoFrameFormat::Format_BGRA8888)},
        {"NV12", videoframes::frameOf(solid({1280, 720}, QColor(180, 180, 180)), QVideoFrameFormat::Format_NV12)},
        {"planar YUV 4:2:0",
         videoframes::frameOf(solid({1920, 1080}, QColor(90, 90, 90)), QVideoFrameFormat::Format_YUV420P)},
        {"wide frame cropped to the view", videoframes::frameOf(bands, QVideoFrameFormat::Format_BGRA8888)},
    };
    const QColor green(0, 255, 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QColor colour(0xf0, 0xf0, 0xf0);
        if (row.frame.isValid()) {
            // The expected colour is read from Qt's own conversion of the frame, so what a trip
            // through YUV does to it is already included. The middle pixel serves every row: the
            // plain frames have one colour, and the middle of the bands is green.
            const QImage reference = row.frame.toImage();
            ASSERT_FALSE(reference.isNull());
            colour = reference.pixelColor(reference.width() / 2, reference.height() / 2);
            scanner_->videoSink()->setVideoFrame(row.frame);
        }
        // The previous row ended with the line hidden, and the same screen is used again.
        view()->setLineHidden(false);
        const PLScanView::Layout at = layout();
        // The line clear of the window's white edges.
        while (view()->lineRect().top() < at.window.top() + 3 || view()->lineRect().top() > at.window.bottom() - 4) {
            // Stepping down wraps at the bottom, so the loop ends wherever the line started, with
            // its top between 305 and 538.
            view()->lineAnimation();
        }
        const QRectF window = at.window;
        // No event loop runs between here and the grab, so the line timer cannot move the line
        // away from the position noted.
        const QRectF line = view()->lineRect();
        const QImage shot = view()->grab().toImage();
        const qreal middle = window.center().y();
        // In the window (clear of the line and the corner marks), and around it.
        EXPECT_TRUE(colourNear(pixel(shot, {window.left() + 2, middle}), colour));
        // The line covers x 80 to 310. The sample points at 77 and 312 lie beside it, yet far
        // enough inside the window to miss its white edges.
        EXPECT_TRUE(colourNear(pixel(shot, {window.right() - 3, middle}), colour));
        // One point on each side of the window and one diagonally off its corner, so a shade
        // missing from any side is noticed.
        for (const QPointF outside :
             {QPointF(2, middle), QPointF(view()->width() - 3, middle), QPointF(window.center().x(), 2),
              QPointF(window.center().x(), view()->height() - 3), QPointF(window.left() - 3, window.top() - 3)}) {
            EXPECT_TRUE(colourNear(pixel(shot, outside), halved(colour))) << outside.x() << "," << outside.y();
        }
        EXPECT_TRUE(colourNear(pixel(shot, {window.left() + 1, window.top() + 1}), green, 0));
        EXPECT_TRUE(colourNear(pixel(shot, {window.right() - 2, window.bottom() - 2}), green, 0));
        // The half-transparent line, and the picture where it was once it is gone.
        const QPointF onLine(line.center().x(), line.top());
        EXPECT_TRUE(colourNear(pixel(shot, onLine), mixed(colour, green)));
        view()->setLineHidden(true);
        // No new frame is set before this second grab, so the picture's own colour must come back:
        // the line is drawn over the frame and leaves no trace in it.
        EXPECT_TRUE(colourNear(pixel(view()->grab().toImage(), onLine), colour));
    }
}

TEST_F(ScanScreen, LineStepsRepaintOnlyTheWindow)
{
    EventRecorder recorder;
    view()->installEventFilter(&recorder);
    // The first paint covers the screen; the line's own repaints follow.
    ASSERT_TRUE(waitFor([&] { return !recorder.paints.empty(); }));
    recorder.paints.clear();
    const QRectF first = view()->lineRect();
    // The line timer is what causes these paints; twenty of them mean that the line has really
    // been moving, which the next check confirms.
    ASSERT_TRUE(waitFor([&] { return recorder.paints.size() >= 20; }));
    EXPECT_NE(view()->lineRect(), first);
    // toAlignedRect() rounds outwards to whole pixels, so the area also holds the partly covered
    // pixels of a window on half positions.
    const QRect window = layout().window.toAlignedRect();
    for (const QRegion &painted : recorder.paints) {
        EXPECT_TRUE(window.contains(painted.boundingRect()))
            << painted.boundingRect().x() << "," << painted.boundingRect().y() << " " << painted.boundingRect().width()
            << "x" << painted.boundingRect().height();
    }
    // A hidden line asks for no repaints at all.
    view()->setLineHidden(true);
    // Hiding the line may itself ask for a repaint. It is delivered here and then forgotten, so
    // that it is not counted against the hidden line.
    QCoreApplication::processEvents();
    recorder.paints.clear();
    const QRectF hiddenAt = view()->lineRect();
    // The timer goes on moving the line while it is hidden. The changed position proves that steps
    // took place; without this wait the empty list below could just mean that nothing had happened
    // yet.
    ASSERT_TRUE(waitFor([&] { return view()->lineRect() != hiddenAt; }));
    // Delivers any repaint that the last step has posted, so the check below cannot run ahead of
    // it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.paints.empty());
    view()->removeEventFilter(&recorder);
}

TEST_F(ScanScreen, BurstOfFramesFromAnotherThreadEndsOnTheLastFrame)
{
    constexpr int kFrames = 500;
    std::vector<QVideoFrame> frames;
    frames.reserve(kFrames * 2);
    for (int i = 0; i < kFrames * 2; ++i) {
        // Red and green repeat after 256 frames, but blue has then grown by 64, so an old frame
        // with the same red and green is still told apart. For the last index, 999, blue is 249
        // and stays in range.
        frames.push_back(videoframes::frameOf(solid({160, 90}, QColor(i % 256, 255 - i % 256, i / 4)),
                                              QVideoFrameFormat::Format_BGRA8888));
    }
    const QPointF inWindow(layout().window.left() + 2, layout().window.center().y());
    // Grabbing draws the view afresh, so this compares the frame the view holds now, whether or
    // not a paint was due. (80, 45) is the middle of a 160 x 90 frame.
    auto shows = [&](const QVideoFrame &frame) {
        return colourNear(pixel(view()->grab().toImage(), inWindow), frame.toImage().pixelColor(80, 45));
    };
    EventRecorder recorder;
    view()->installEventFilter(&recorder);

    // While the GUI thread is held up, the burst leaves one repaint request waiting, not 500.
    std::thread burst([&] {
        for (int i = 0; i < kFrames; ++i) {
            scanner_->videoSink()->setVideoFrame(frames[size_t(i)]);
        }
    });
    // The GUI thread blocks here without running its event loop, so nothing posted by the burst is
    // delivered until all 500 frames are in. That is what makes the exact count of one request
    // below possible.
    burst.join();
    ASSERT_TRUE(waitFor([&] { return !recorder.paints.empty(); }));
    EXPECT_EQ(recorder.metaCalls, 1);
    // The single waiting request must draw the newest frame, not the one that caused it.
    EXPECT_TRUE(shows(frames[kFrames - 1]));

    // While the GUI thread runs: the screen keeps up, the line keeps moving, the last frame stays.
    std::atomic<bool> done{false};
    std::thread second([&] {
        for (int i = kFrames; i < kFrames * 2; ++i) {
            scanner_->videoSink()->setVideoFrame(frames[size_t(i)]);
        }
        done = true;
    });
    const QRectF lineBefore = view()->lineRect();
    // EXPECT and not ASSERT: leaving the function with the second thread not yet joined would end
    // the whole program in the destructor of std::thread.
    EXPECT_TRUE(waitFor([&] { return done.load() && view()->lineRect() != lineBefore; }));
    second.join();
    // Paints from the burst are dropped and a new one is asked for, so the wait below ends on a
    // paint made after the last frame was set.
    recorder.paints.clear();
    view()->update();
    ASSERT_TRUE(waitFor([&] { return !recorder.paints.empty(); }));
    // One request is left over from the first burst, and the second may add at most one for each
    // of its 500 frames, which makes 501.
    EXPECT_LE(recorder.metaCalls, kFrames + 1);
    EXPECT_TRUE(shows(frames.back()));
    view()->removeEventFilter(&recorder);
}

// The line after reads --------------------------------------------------------------------------------------

class ScanReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user goes into the shared storage, which outlives the fixture, so TearDown has to
        // take it out again for the tests that follow.
        PLAppStorage::sharedInstance().writeUserInfo(PLUserInfoBean{
            QStringLiteral("10002"), QStringLiteral("viewer"), QString(), QString(), Coding::md5String32("viewer12")});
        nav_ = std::make_unique<PLBaseNavigationController>(new PLBaseViewController);
        nav_->resize(390, 844);
        nav_->show();
        nav_->viewWillAppear();
    }
    void TearDown() override
    {
        // The stack goes first, so that its screens do not outlive the user record they were
        // opened under.
        nav_.reset();
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
    }

    std::unique_ptr<PLBaseNavigationController> nav_;
};

TEST_F(ScanReads, CameraReadRemovesTheLineForGood)
{
    const QString share = qrcodeimage::sharePayload(QStringLiteral("abcd1234"));
    const QString picturePath = apptest::tempRoot() + QStringLiteral("/share-code.png");
    ASSERT_TRUE(videoframes::centredOnWhite(qrcodeimage::renderQRCode(share), QSize(400, 400)).save(picturePath));
    enum class Source {
        Camera,
        Picture
    };
    struct Row {
        const char *name;
        Source source;
        QString text;
        bool pushes;
        bool lineHidden;
    };
    // The rows separate the two effects of a read. Both sources open the next screen for a share
    // code, but only the camera hides the line. The last text is readable and of type "share" yet
    // has an extra key; it is ignored, so a decoded frame alone does not hide the line.
    const Row rows[] = {
        {"camera read of a share code", Source::Camera, share, true, true},
        {"picture read of a share code", Source::Picture, share, true, false},
        {"camera read of a share text the scanner ignores", Source::Camera,
         QStringLiteral("{\"type\":\"share\",\"qrid\":\"abcd1234\",\"x\":1}"), false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *scanner = new PLScanQRCodeViewController;
        // Pushed without animation, as are the pops below, so the top of the stack can be checked
        // at once.
        nav_->pushViewController(scanner, false);
        ASSERT_TRUE(waitFor([&] { return scanner->isReading(); }));
        EXPECT_FALSE(scanner->scanView()->isLineHidden());
        if (row.source == Source::Camera) {
            scanner->videoSink()->setVideoFrame(
                videoframes::frameOf(videoframes::centredOnWhite(qrcodeimage::renderQRCode(row.text), QSize(1280, 720)),
                                     QVideoFrameFormat::Format_NV12));
            // Waits until the one frame has been taken and decoded. The ignored text opens no
            // screen, so for that row this is the only sign that the decoder is done.
            ASSERT_TRUE(waitFor(
                [&] { return scanner->frameDecoder().acceptedFrames() == 1 && !scanner->frameDecoder().isBusy(); }));
            // The decoder's answer comes back through the event loop.
            ASSERT_TRUE(waitFor([&] { return !row.pushes || nav_->topViewController() != scanner; }));
            // For the ignored text the wait above returns at once. This turn of the event loop
            // gives the answer a chance to arrive, so that "nothing was pushed" is checked after
            // it and not before.
            QCoreApplication::processEvents();
        } else {
            // A picture is read within the call, so the checks below need no wait.
            scanner->imagePickerDidFinishPickingFile(picturePath);
        }
        EXPECT_EQ(nav_->topViewController() != scanner, row.pushes);
        EXPECT_EQ(scanner->scanView()->isLineHidden(), row.lineHidden);
        if (row.pushes) {
            // Back on the scanner: reading again, the line as it was.
            ASSERT_TRUE(nav_->popViewControllerAnimated(false));
            ASSERT_TRUE(waitFor([&] { return scanner->isReading(); }));
            // A line hidden by a camera read stays hidden although reading has begun again; after
            // a picture read it is still there.
            EXPECT_EQ(scanner->scanView()->isLineHidden(), row.lineHidden);
        } else {
            EXPECT_TRUE(scanner->isReading());
        }
        // Takes the scanner off the stack, so each row starts from the root screen with a scanner
        // of its own.
        nav_->popToRootViewControllerAnimated(false);
    }
}

} // namespace
