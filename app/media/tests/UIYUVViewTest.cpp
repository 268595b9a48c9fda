// Raw .yuv file player: whole frames counted, playing ends after the last whole frame, pause and
// stop, refusals. Headless: the view is never shown, so its drawing view never draws.
#include "media/UIYUVView.h"

#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 8;
// A 4:2:0 frame is one luma byte per pixel and two quarter-size colour planes: 128 + 32 + 32 = 192
// bytes here.
constexpr int kFrameBytes = kWidth * kHeight * 3 / 2;

// A file of n bytes, byte i holding (i / kFrameBytes + 1) so that every frame has its own value.
QString YuvFile(const char *name, qint64 bytes)
{
    const QString path = apptest::tempRoot() + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".yuv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // A file that cannot be opened gives an empty path, so the test fails later, at its
        // initSuccess check.
        return {};
    }
    QByteArray data(bytes, 0);
    for (qint64 i = 0; i < bytes; ++i) {
        // Bytes 0 to 191 hold 1, bytes 192 to 383 hold 2. Counting from 1 keeps the first frame
        // distinct from the zeros read past the end; the value fits a byte up to 255 frames.
        data[i] = static_cast<char>(i / kFrameBytes + 1);
    }
    file.write(data);
    return path;
}

// One file and the settings it is opened with, then the expected outcome. The height is not
// varied: the test passes kHeight for every case.
struct InitCase {
    const char *name;
    qint64 fileBytes; // -1: no file
    float fps;
    int width;
    bool success;
    int64_t frames;
};

class YuvFileInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(YuvFileInit, CountsWholeFramesAndRefusesWhatCannotPlay)
{
    const InitCase &c = GetParam();
    const QString path =
        c.fileBytes < 0 ? apptest::tempRoot() + QStringLiteral("/missing.yuv") : YuvFile(c.name, c.fileBytes);
    UIYUVView view;
    view.initWithFile(path, c.fps, c.width, kHeight);
    EXPECT_EQ(view.initSuccess(), c.success);
    EXPECT_EQ(view.frameCount(), c.frames);
    EXPECT_EQ(view.openGLView() != nullptr, c.success);
    // Play is also tried on a refused view, which must stay Stopped. The state is read straight
    // after the call, before any event loop turn.
    view.play();
    EXPECT_EQ(view.getState(), c.success ? UIYUVView::Playing : UIYUVView::Stopped);
}

// The frame count rounds down: 480 bytes hold two whole frames of 192, and 191 bytes hold none. A
// zero width or rate is refused although the file itself has two frames.
const InitCase kInitCases[] = {
    {"TwoAndAHalfFrames", kFrameBytes * 5 / 2, 25, kWidth, true, 2},
    {"OneFrame", kFrameBytes, 25, kWidth, true, 1},
    {"ShorterThanAFrame", kFrameBytes - 1, 25, kWidth, false, 0},
    {"EmptyFile", 0, 25, kWidth, false, 0},
    {"MissingFile", -1, 25, kWidth, false, 0},
    {"WidthZero", kFrameBytes * 2, 25, 0, false, 0},
    {"RateZero", kFrameBytes * 2, 0, kWidth, false, 0},
};

INSTANTIATE_TEST_SUITE_P(UIYUVView, YuvFileInit, ::testing::ValuesIn(kInitCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Plays until the view stops by itself; the frames shown in order.
std::vector<int64_t> PlayToTheEnd(UIYUVView &view)
{
    std::vector<int64_t> shown;
    // Connected before play() so that the first frame is not missed.
    const QMetaObject::Connection c =
        QObject::connect(&view, &UIYUVView::frameShown, [&](int64_t frame) { shown.push_back(frame); });
    view.play();
    EXPECT_TRUE(apptest::waitUntil([&] { return view.getState() == UIYUVView::Stopped; }, 30000));
    // The lambda writes to the local vector, so the connection must go before the function
    // returns; a later play would otherwise write to a dead object.
    QObject::disconnect(c);
    return shown;
}

TEST(YuvFilePlayback, StopsAfterTheLastWholeFrame)
{
    UIYUVView view;
    view.initWithFile(YuvFile("end", kFrameBytes * 5 / 2), 200, kWidth, kHeight);
    ASSERT_TRUE(view.initSuccess());
    // The trailing 96 bytes are half a frame and are not shown. Reaching the end also puts the
    // current frame back to 0, which lets the second run below start from the beginning.
    EXPECT_EQ(PlayToTheEnd(view), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(view.currentFrame(), 0);
    size_t later = 0;
    // Connected after the first run, so it counts only what comes later. The check must stay ahead
    // of the second run, which raises the count too.
    QObject::connect(&view, &UIYUVView::frameShown, [&](int64_t) { ++later; });
    apptest::spin(100);
    EXPECT_EQ(later, 0u) << "nothing is drawn after the end";
    EXPECT_EQ(view.getState(), UIYUVView::Stopped);
    EXPECT_EQ(PlayToTheEnd(view), (std::vector<int64_t>{0, 1})) << "play again from the start";
}

TEST(YuvFilePlayback, FramesAreReadFromTheirPlaceAndPastTheEndAreZeros)
{
    UIYUVView view;
    view.initWithFile(YuvFile("read", kFrameBytes * 5 / 2), 25, kWidth, kHeight);
    ASSERT_TRUE(view.initSuccess());
    for (int64_t n = 0; n < 2; ++n) {
        EXPECT_EQ(view.readYUVFrameBuffer(n), std::vector<uint8_t>(kFrameBytes, static_cast<uint8_t>(n + 1))) << n;
    }
    // Frame 2 starts at byte 384 and the file ends at 480: 96 bytes of value 3, the rest filled
    // with zeros. Frame 9 would start at 1728, wholly past the end.
    std::vector<uint8_t> half(kFrameBytes, 0);
    std::fill(half.begin(), half.begin() + kFrameBytes / 2, 3);
    EXPECT_EQ(view.readYUVFrameBuffer(2), half);
    EXPECT_EQ(view.readYUVFrameBuffer(9), std::vector<uint8_t>(kFrameBytes, 0));
}

TEST(YuvFilePlayback, PauseKeepsThePlaceAndStopGoesBackToTheStart)
{
    UIYUVView view;
    // Forty frames leave plenty to play after the pause, which comes once at least three are
    // shown.
    view.initWithFile(YuvFile("pause", kFrameBytes * 40), 200, kWidth, kHeight);
    ASSERT_TRUE(view.initSuccess());
    std::vector<int64_t> shown;
    QObject::connect(&view, &UIYUVView::frameShown, [&](int64_t frame) { shown.push_back(frame); });
    view.play();
    ASSERT_TRUE(apptest::waitUntil([&] { return shown.size() >= 3; }, 30000));
    view.pause();
    EXPECT_EQ(view.getState(), UIYUVView::Paused);
    const int64_t at = view.currentFrame();
    // The current frame is the next one to show: after frames 0, 1 and 2 it is 3, the number shown
    // so far.
    EXPECT_EQ(at, static_cast<int64_t>(shown.size()));
    apptest::spin(50);
    EXPECT_EQ(view.currentFrame(), at) << "a paused view shows nothing new";
    view.setFPS(400);
    EXPECT_EQ(view.getState(), UIYUVView::Paused) << "a new rate does not start a paused view";
    EXPECT_FLOAT_EQ(view.getFPS(), 400);
    view.play();
    ASSERT_TRUE(apptest::waitUntil([&] { return view.currentFrame() > at; }, 30000));
    // Before the pause the list held `at` entries, so index `at` is the first frame after it. The
    // wait above makes sure that entry exists.
    EXPECT_EQ(shown[static_cast<size_t>(at)], at) << "playing goes on where it paused";
    view.setFPS(0);
    EXPECT_FLOAT_EQ(view.getFPS(), 400) << "rate 0 refused";
    view.stop();
    EXPECT_EQ(view.getState(), UIYUVView::Stopped);
    EXPECT_EQ(view.currentFrame(), 0);
}

// Without initWithFile each control is ignored: the state stays Stopped, and even a valid rate of
// 30 is not stored.
TEST(YuvFilePlayback, AViewNotInitialisedDoesNothing)
{
    UIYUVView view;
    view.play();
    view.pause();
    view.setFPS(30);
    view.stop();
    EXPECT_EQ(view.getState(), UIYUVView::Stopped);
    EXPECT_FLOAT_EQ(view.getFPS(), 0);
}

} // namespace
