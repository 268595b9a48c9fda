// The video views under Xvfb by both of their drawing paths (OpenGL and image), read back with
// grabFramebuffer(): flat colour blocks come out as the YUV-to-RGB formula says, pictures with odd chroma rows draw unskewed, the zoom shows the
// middle two thirds, planes traded from a writer draw and the writer keeps a set, a picture
// larger than the view keeps its blocks in place, the image path's one-pass shrink shows the picture at least as well as its scaler, the
// border keeps the clear colour, nothing of a picture lands beside the view on screen, a program that does not build
// is reported,
// and the player view's own pinch and pan (Ctrl+wheel, touchpad pinch, drag) move its zoom.
#include "media/OpenGLView20.h"
#include "media/PLAirPlayerView.h"
#include "media/PLAirRenderView.h"
#include "media/UIYUVView.h"

#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver leaves a few bytes behind at exit and is unloaded before the leak check
// runs, which then cannot name it: kept loaded, the suppression of its leaks applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

struct Yuv {
    uint8_t y, u, v;
};

// A picture of blocks: cols x rows blocks of bw x bh pixels, block (c, r) in colours[r * cols + c].
// The chroma of a block covers its half-size area (blocks have even sides).
std::vector<uint8_t> BlockPicture(int cols, int rows, int bw, int bh, const std::vector<Yuv> &colours)
{
    const int w = cols * bw;
    const int h = rows * bh;
    std::vector<uint8_t> p(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2));
    uint8_t *u = p.data() + static_cast<size_t>(w) * h;
    uint8_t *v = u + static_cast<size_t>(w / 2) * (h / 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p[static_cast<size_t>(y) * w + x] = colours[static_cast<size_t>(y / bh * cols + x / bw)].y;
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            const Yuv &c = colours[static_cast<size_t>(2 * y / bh * cols + 2 * x / bw)];
            u[static_cast<size_t>(y) * (w / 2) + x] = c.u;
            v[static_cast<size_t>(y) * (w / 2) + x] = c.v;
        }
    }
    return p;
}

// The colour the views' program gives a YUV sample (U and V centred on 0, Y as it is).
QColor Expected(const Yuv &c)
{
    const double y = c.y / 255.0;
    const double u = c.u / 255.0 - 0.5;
    const double v = c.v / 255.0 - 0.5;
    const auto channel = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
    return QColor(channel(y + 1.13983 * v), channel(y - 0.39465 * u - 0.58060 * v), channel(y + 2.03211 * u));
}

::testing::AssertionResult Near(const QImage &image, int x, int y, const QColor &want, int tolerance = 2)
{
    const QColor got = image.pixelColor(x, y);
    if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
        std::abs(got.blue() - want.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.red() << ", " << got.green()
                                         << ", " << got.blue() << "), wanted (" << want.red() << ", " << want.green()
                                         << ", " << want.blue() << ")";
}

// Shows the view with a viewport of exactly w x h pixels (the view has a one-pixel border).
bool Show(QWidget &view, int w, int h)
{
    view.resize(w + 2, h + 2);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

QImage Grab(YuvGLView &view, const char *name)
{
    const QImage image = view.grabFramebuffer();
    // Kept for a look: the build folder's test-tmp/gl.
    const QString folder = QString::fromUtf8(VOLDEX_TEST_TMPDIR) + QStringLiteral("/gl");
    QDir().mkpath(folder);
    const char *path = view.path() == YuvGLView::DrawPath::OpenGL ? "gl_" : "image_";
    image.save(folder + QLatin1Char('/') + QLatin1String(path) + QString::fromLatin1(name) + QStringLiteral(".png"));
    return image;
}

const QColor kGrey = QColor(219, 219, 219);

// Every pixel of the border (the outermost ring) has the colour.
::testing::AssertionResult BorderIs(const QImage &image, const QColor &colour)
{
    for (int x = 0; x < image.width(); ++x) {
        for (int y : {0, image.height() - 1}) {
            if (auto r = Near(image, x, y, colour, 0); !r) {
                return r;
            }
        }
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x : {0, image.width() - 1}) {
            if (auto r = Near(image, x, y, colour, 0); !r) {
                return r;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Greys at Y 16, 128 and 235, and saturated U and V.
const std::vector<Yuv> kBlocks = {
    {16, 128, 128},  {128, 128, 128}, {235, 128, 128}, {128, 0, 128},
    {128, 255, 128}, {128, 128, 0},   {128, 128, 255}, {82, 90, 240},
};

// Views made in a test of these draw by the path of its parameter.
class ViewsDrawing : public ::testing::TestWithParam<YuvGLView::DrawPath> {
protected:
    void SetUp() override
    {
        before_ = YuvGLView::drawPath();
        YuvGLView::setDrawPath(GetParam());
    }
    void TearDown() override { YuvGLView::setDrawPath(before_); }

private:
    YuvGLView::DrawPath before_ = YuvGLView::DrawPath::Image;
};
using OpenGLView20Drawing = ViewsDrawing;
using PLAirRenderViewDrawing = ViewsDrawing;
using UIYUVViewDrawing = ViewsDrawing;

// ---------------------------------------------------------------------------------------------

TEST_P(OpenGLView20Drawing, FlatBlocksComeOutAsTheFormulaSaysInsideAClearBorder)
{
    OpenGLView20 view;
    ASSERT_TRUE(Show(view, 320, 240));
    const std::vector<uint8_t> picture = BlockPicture(4, 2, 80, 120, kBlocks);
    ASSERT_TRUE(view.displayYUV420pData(picture.data(), 320, 240, picture.size()));
    const QImage image = Grab(view, "blocks");
    ASSERT_EQ(image.size(), QSize(322, 242));
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE("block " + std::to_string(r * 4 + c));
            EXPECT_TRUE(
                Near(image, 1 + c * 80 + 40, 1 + r * 120 + 60, Expected(kBlocks[static_cast<size_t>(r * 4 + c)])));
        }
    }
    EXPECT_TRUE(BorderIs(image, kGrey));
    EXPECT_EQ(view.videoWidth(), 320u);
    EXPECT_EQ(view.videoHeight(), 240u);

    view.clearFrame();
    const QImage cleared = Grab(view, "cleared");
    EXPECT_TRUE(Near(cleared, 161, 121, kGrey, 0));
    EXPECT_TRUE(Near(cleared, 41, 61, kGrey, 0));
}

// Rows of 642 luma and 321 chroma bytes: a picture read with any other row length drifts sideways.
TEST_P(OpenGLView20Drawing, PictureWithOddChromaRowsIsNotSkewed)
{
    OpenGLView20 view;
    ASSERT_TRUE(Show(view, 642, 360));
    const std::vector<uint8_t> first = BlockPicture(4, 2, 80, 120, kBlocks);
    ASSERT_TRUE(view.displayYUV420pData(first.data(), 320, 240, first.size()));
    const Yuv left{60, 200, 60};
    const Yuv right{200, 60, 200};
    const std::vector<uint8_t> picture = BlockPicture(2, 1, 321, 360, {left, right});
    ASSERT_TRUE(view.displayYUV420pData(picture.data(), 642, 360, picture.size()));
    EXPECT_EQ(view.videoWidth(), 642u);
    const QImage image = Grab(view, "odd_rows");
    for (int row : {5, 120, 240, 355}) {
        SCOPED_TRACE("row " + std::to_string(row));
        for (int x : {4, 150, 310}) {
            EXPECT_TRUE(Near(image, 1 + x, 1 + row, Expected(left)));
        }
        for (int x : {332, 480, 637}) {
            EXPECT_TRUE(Near(image, 1 + x, 1 + row, Expected(right)));
        }
    }
}

// A writer's set of planes (chroma rows of (w + 1) / 2 bytes), each pixel the colour of colourAt.
YuvPlanes WriterPlanes(int w, int h, const std::function<Yuv(int x, int y)> &colourAt)
{
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    YuvPlanes planes;
    planes.reserve(static_cast<size_t>(w) * h, static_cast<size_t>(cw) * ch);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            planes.y[static_cast<size_t>(y) * w + x] = colourAt(x, y).y;
        }
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            planes.u[static_cast<size_t>(y) * cw + x] = colourAt(2 * x, 2 * y).u;
            planes.v[static_cast<size_t>(y) * cw + x] = colourAt(2 * x, 2 * y).v;
        }
    }
    return planes;
}

// The live panes hand their planes over instead of a copy: the view draws them (an odd width, whose
// chroma rows are a byte longer than half of it, unskewed) and the writer always has a set back.
TEST_P(OpenGLView20Drawing, TradedPlanesAreDrawnAndTheWriterKeepsASet)
{
    const Yuv left{60, 200, 60};
    const Yuv right{200, 60, 200};
    const auto split = [&](int x, int) { return x < 322 ? left : right; };
    OpenGLView20 hidden;
    YuvPlanes planes = WriterPlanes(643, 360, split);
    const uint8_t *first = planes.y.get();
    EXPECT_FALSE(hidden.tradeYUV420pPlanes(planes, 643, 360)) << "not shown";
    EXPECT_EQ(planes.y.get(), first) << "a refused set stays with the writer";

    OpenGLView20 view;
    ASSERT_TRUE(Show(view, 643, 360));
    YuvPlanes shortSet;
    shortSet.reserve(643 * 360 - 1, 322 * 180);
    EXPECT_FALSE(view.tradeYUV420pPlanes(shortSet, 643, 360)) << "a plane shorter than the picture";
    ASSERT_TRUE(view.tradeYUV420pPlanes(planes, 643, 360));
    // By image the view keeps the set (it had none before); by OpenGL the textures hold the picture.
    const bool keeps = GetParam() == YuvGLView::DrawPath::Image;
    EXPECT_EQ(planes.y.get(), keeps ? nullptr : first);
    const QImage image = Grab(view, "traded_odd_width");
    for (int row : {5, 180, 355}) {
        SCOPED_TRACE("row " + std::to_string(row));
        for (int x : {4, 150, 318}) {
            EXPECT_TRUE(Near(image, 1 + x, 1 + row, Expected(left)));
        }
        for (int x : {326, 480, 640}) {
            EXPECT_TRUE(Near(image, 1 + x, 1 + row, Expected(right)));
        }
    }
    YuvPlanes next = WriterPlanes(643, 360, [&](int, int) { return right; });
    const uint8_t *second = next.y.get();
    ASSERT_TRUE(view.tradeYUV420pPlanes(next, 643, 360));
    EXPECT_EQ(next.y.get(), keeps ? first : second) << "the writer has a set for its next picture";
    EXPECT_TRUE(Near(Grab(view, "traded_second"), 1 + 150, 1 + 180, Expected(right)));
}

// A picture larger than the view: its rows are shrunk before it is scaled; every block still lands
// where it belongs, whole and zoomed.
TEST_P(OpenGLView20Drawing, PictureLargerThanTheViewShowsEveryBlockInPlace)
{
    std::vector<Yuv> blocks;
    for (int i = 0; i < 36; ++i) {
        blocks.push_back({static_cast<uint8_t>(20 + 6 * i), static_cast<uint8_t>(i % 2 ? 90 : 170),
                          static_cast<uint8_t>(i % 3 ? 100 : 160)});
    }
    OpenGLView20 view;
    ASSERT_TRUE(Show(view, 300, 300));
    const std::vector<uint8_t> picture = BlockPicture(6, 6, 100, 100, blocks);
    ASSERT_TRUE(view.displayYUV420pData(picture.data(), 600, 600, picture.size()));
    const QImage whole = Grab(view, "shrunk");
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            SCOPED_TRACE("block " + std::to_string(r) + "," + std::to_string(c));
            EXPECT_TRUE(
                Near(whole, 1 + 50 * c + 25, 1 + 50 * r + 25, Expected(blocks[static_cast<size_t>(r * 6 + c)])));
        }
    }
    // The middle two thirds: 400 picture rows into 300, still shrunk.
    view.scaleWithScaleRatio(1.5f, 0.5f, 0.5f);
    const QImage zoomed = Grab(view, "shrunk_zoom");
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) {
            SCOPED_TRACE("zoomed block " + std::to_string(r) + "," + std::to_string(c));
            EXPECT_TRUE(Near(zoomed, 1 + 75 * (c - 1) + 37, 1 + 75 * (r - 1) + 37,
                             Expected(blocks[static_cast<size_t>(r * 6 + c)])));
        }
    }
    EXPECT_TRUE(BorderIs(zoomed, kGrey));
}

// A scene as a camera gives it: smooth shading in luma and chroma, and blocks with sharp edges in both.
std::vector<uint8_t> ScenePicture(int w, int h)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2));
    uint8_t *u = p.data() + static_cast<size_t>(w) * h;
    uint8_t *v = u + static_cast<size_t>(w / 2) * (h / 2);
    const auto block = [](int x, int y) { return ((x / 120) + (y / 90)) % 2 == 0 ? 1.0 : -1.0; };
    const auto sample = [](double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p[static_cast<size_t>(y) * w + x] =
                sample(128 + 70 * std::sin(x / 15.0) * std::cos(y / 11.0) + 40 * block(x, y));
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            const size_t at = static_cast<size_t>(y) * (w / 2) + x;
            u[at] = sample(128 + 50 * std::sin(x / 27.0 + y / 35.0) + 30 * block(2 * x, 2 * y));
            v[at] = sample(128 + 50 * std::cos(x / 33.0 - y / 21.0) - 30 * block(2 * x, 2 * y));
        }
    }
    return p;
}

// The picture as a view of w x h pixels would show it exactly: each pixel the mean of the samples
// whose centres lie inside it (the nearest one where none does), then the program's formula; RGB
// per pixel, row by row.
std::vector<double> ExactPicture(const std::vector<uint8_t> &picture, int pw, int ph, int w, int h)
{
    const uint8_t *planes[3] = {picture.data(), picture.data() + static_cast<size_t>(pw) * ph,
                                picture.data() + static_cast<size_t>(pw) * ph + static_cast<size_t>(pw / 2) * (ph / 2)};
    const auto mean = [&](int p, double x0, double x1, double y0, double y1) {
        const int cols = p == 0 ? pw : pw / 2;
        const int rows = p == 0 ? ph : ph / 2;
        double sum = 0;
        int n = 0;
        for (int y = static_cast<int>(std::ceil(y0 - 0.5)); y < rows && y + 0.5 < y1; ++y) {
            for (int x = static_cast<int>(std::ceil(x0 - 0.5)); x < cols && x + 0.5 < x1; ++x) {
                sum += planes[p][static_cast<size_t>(y) * cols + x];
                ++n;
            }
        }
        if (n == 0) {
            const int x = std::min(cols - 1, static_cast<int>((x0 + x1) / 2));
            const int y = std::min(rows - 1, static_cast<int>((y0 + y1) / 2));
            return static_cast<double>(planes[p][static_cast<size_t>(y) * cols + x]);
        }
        return sum / n;
    };
    const double rx = static_cast<double>(pw) / w;
    const double ry = static_cast<double>(ph) / h;
    std::vector<double> rgb;
    rgb.reserve(static_cast<size_t>(w) * h * 3);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const double y = mean(0, i * rx, (i + 1) * rx, j * ry, (j + 1) * ry);
            const double u = mean(1, i * rx / 2, (i + 1) * rx / 2, j * ry / 2, (j + 1) * ry / 2) - 128;
            const double v = mean(2, i * rx / 2, (i + 1) * rx / 2, j * ry / 2, (j + 1) * ry / 2) - 128;
            for (double c : {y + 1.13983 * v, y - 0.39465 * u - 0.58060 * v, y + 2.03211 * u}) {
                rgb.push_back(std::clamp(c, 0.0, 255.0));
            }
        }
    }
    return rgb;
}

// The mean difference per sample between what a view shows inside its border and the exact picture.
double DistanceFromExact(const QImage &shown, const std::vector<double> &exact)
{
    const int w = shown.width() - 2;
    const int h = shown.height() - 2;
    double sum = 0;
    for (int j = 0; j < h; ++j) {
        const auto *row = reinterpret_cast<const QRgb *>(shown.constScanLine(j + 1)) + 1;
        for (int i = 0; i < w; ++i) {
            const double *want = &exact[(static_cast<size_t>(j) * w + i) * 3];
            sum += std::abs(qRed(row[i]) - want[0]) + std::abs(qGreen(row[i]) - want[1]) +
                   std::abs(qBlue(row[i]) - want[2]);
        }
    }
    return sum / (3.0 * w * h);
}

// On the image path a picture shown at its view's size or smaller is shrunk and converted in one
// pass (the live screen's panes: D1 in four and sixteen, 1080p in one and in sixteen, and a picture
// at its own size): it is the picture the scaler showed before within a tolerance, no further from
// the exact picture than the scaler's (its sampling is centred where the scaler's starts at the
// first sample, which the exact picture also tells apart).
TEST(ImagePathShrink, OnePassShowsThePictureAtLeastAsWellAsTheScaler)
{
    const struct {
        const char *name;
        int width, height, viewWidth, viewHeight;
    } cases[] = {
        {"d1_in_four_panes", 720, 576, 638, 358},
        {"d1_in_sixteen_panes", 720, 576, 318, 178},
        {"1080p_in_one_pane", 1920, 1080, 1278, 718},
        {"1080p_in_sixteen_panes", 1920, 1080, 318, 178},
        {"own_size", 640, 360, 640, 360},
    };
    // No further from the exact picture than the scaler's output, by more than this per sample.
    constexpr double kTolerance = 0.25;
    const YuvGLView::DrawPath before = YuvGLView::drawPath();
    YuvGLView::setDrawPath(YuvGLView::DrawPath::Image);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> picture = ScenePicture(c.width, c.height);
        QImage shown[2];
        for (bool onePass : {false, true}) {
            YuvGLView::setOnePassShrink(onePass);
            OpenGLView20 view;
            ASSERT_TRUE(Show(view, c.viewWidth, c.viewHeight));
            ASSERT_TRUE(view.displayYUV420pData(picture.data(), c.width, c.height, picture.size()));
            const std::string name = std::string(c.name) + (onePass ? "_one_pass" : "_scaler");
            shown[onePass ? 1 : 0] = Grab(view, name.c_str()).convertToFormat(QImage::Format_RGB32);
        }
        YuvGLView::setOnePassShrink(true);
        ASSERT_EQ(shown[1].size(), QSize(c.viewWidth + 2, c.viewHeight + 2));
        ASSERT_EQ(shown[0].size(), shown[1].size());
        EXPECT_TRUE(BorderIs(shown[1], kGrey));
        const std::vector<double> exact = ExactPicture(picture, c.width, c.height, c.viewWidth, c.viewHeight);
        const double scaler = DistanceFromExact(shown[0], exact);
        const double onePass = DistanceFromExact(shown[1], exact);
        EXPECT_LE(onePass, scaler + kTolerance) << "mean difference per sample from the exact picture";
    }
    YuvGLView::setDrawPath(before);
}

// What the X server shows of the view once it has painted a picture it had not shown before and, on the
// image path, the whole window's backing store has been put on screen again (as an expose does,
// without painting; the OpenGL path's pixels are composed apart from the store).
QImage ScreenAfterNextPicture(OpenGLView20 &view, QWidget &window, const std::function<void()> &give)
{
    const uint64_t drawn = view.picturesDrawn();
    give();
    if (!apptest::waitUntil([&] { return view.picturesDrawn() > drawn; }, 10000)) {
        return {};
    }
    if (view.path() == YuvGLView::DrawPath::Image) {
        window.backingStore()->flush(QRegion(window.rect()));
    }
    return window.screen()->grabWindow(window.winId()).toImage().copy(view.geometry());
}

// On screen, not through a grab of the widget: the picture reaches the window whole under a label
// (the panes' names lie over their pictures), and an opaque widget over the view keeps its pixels
// however often pictures come.
TEST_P(OpenGLView20Drawing, PicturesReachTheScreenUnderTheWidgetsAboveTheView)
{
    // The view away from the window's corner, as a pane in the grid.
    QWidget window;
    window.resize(362, 262);
    auto *view = new OpenGLView20(&window);
    view->setGeometry(30, 10, 322, 242);
    auto *label = new QLabel(QStringLiteral("camera 1"), &window);
    label->setGeometry(40, 210, 100, 20);
    auto *badge = new QWidget(&window);
    badge->setGeometry(140, 60, 40, 30);
    badge->setAutoFillBackground(true);
    QPalette red = badge->palette();
    red.setColor(QPalette::Window, Qt::red);
    badge->setPalette(red);
    badge->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::vector<Yuv> reversed(kBlocks.rbegin(), kBlocks.rend());
    const struct {
        const char *name;
        bool badge;
        const std::vector<Yuv> &colours;
    } cases[] = {
        {"a label above", false, kBlocks},
        {"the next picture", false, reversed},
        {"an opaque widget above too", true, kBlocks},
        {"the next picture under it", true, reversed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        badge->setVisible(c.badge);
        const std::vector<uint8_t> picture = BlockPicture(4, 2, 80, 120, c.colours);
        const QImage screen = ScreenAfterNextPicture(
            *view, window, [&] { view->displayYUV420pData(picture.data(), 320, 240, picture.size()); });
        ASSERT_FALSE(screen.isNull()) << "no picture drawn";
        // Each block's four corners, a few pixels in: a picture placed a few pixels off shows.
        for (int r = 0; r < 2; ++r) {
            for (int col = 0; col < 4; ++col) {
                SCOPED_TRACE("block " + std::to_string(r * 4 + col));
                const QColor want = Expected(c.colours[static_cast<size_t>(r * 4 + col)]);
                for (const QPoint corner : {QPoint(4, 4), QPoint(75, 4), QPoint(4, 115), QPoint(75, 115)}) {
                    EXPECT_TRUE(Near(screen, 1 + col * 80 + corner.x(), 1 + r * 120 + corner.y(), want));
                }
            }
        }
        EXPECT_TRUE(BorderIs(screen, kGrey));
        if (c.badge) {
            EXPECT_TRUE(Near(screen, 130, 65, Qt::red, 0)) << "the widget above the view";
        }
    }
}

// On screen, nothing of the picture lands beside the view, whose rows (124 or 126 pixels of picture)
// the scaler does not write in whole steps: not right of its rows when they end mid-window, not at
// the start of the window's next line when they end at its right edge, not past the window's end.
TEST_P(OpenGLView20Drawing, NothingOfThePictureLandsBesideTheView)
{
    const QColor backdrop(240, 240, 240);
    const struct {
        const char *name;
        QRect view;
    } cases[] = {
        {"mid-window", QRect(30, 20, 126, 106)},
        {"at the window's right edge", QRect(172, 20, 128, 106)},
        {"in the window's bottom-right corner", QRect(172, 134, 128, 106)},
    };
    const std::vector<uint8_t> picture = BlockPicture(4, 2, 80, 120, kBlocks);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 240);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, backdrop);
        window.setPalette(palette);
        auto *view = new OpenGLView20(&window);
        view->setGeometry(c.view);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage screen = ScreenAfterNextPicture(
            *view, window, [&] { view->displayYUV420pData(picture.data(), 320, 240, picture.size()); });
        ASSERT_FALSE(screen.isNull()) << "no picture drawn";
        const QImage whole = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_EQ(whole.size(), window.size());
        int beside = 0;
        QRect where;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                if (!c.view.contains(x, y) && whole.pixelColor(x, y) != backdrop) {
                    ++beside;
                    where |= QRect(x, y, 1, 1);
                }
            }
        }
        EXPECT_EQ(beside, 0) << "pixels not the window's own in (" << where.x() << ", " << where.y() << ") "
                             << where.width() << " x " << where.height();
        EXPECT_TRUE(Near(screen, 10, 10, Expected(kBlocks[0]))) << "the picture itself";
    }
}

TEST_P(OpenGLView20Drawing, ZoomOneAndAHalfShowsTheMiddleTwoThirds)
{
    std::vector<Yuv> greys;
    for (int i = 0; i < 36; ++i) {
        greys.push_back({static_cast<uint8_t>(20 + 6 * i), 128, 128});
    }
    OpenGLView20 view;
    ASSERT_TRUE(Show(view, 300, 300));
    const std::vector<uint8_t> picture = BlockPicture(6, 6, 50, 50, greys);
    ASSERT_TRUE(view.displayYUV420pData(picture.data(), 300, 300, picture.size()));
    view.scaleWithScaleRatio(1.5f, 0.5f, 0.5f);
    const QImage image = Grab(view, "zoom");
    // Blocks 1..4 of each row and column fill the view, 75 pixels each.
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) {
            SCOPED_TRACE("block " + std::to_string(r) + "," + std::to_string(c));
            EXPECT_TRUE(Near(image, 1 + 75 * (c - 1) + 37, 1 + 75 * (r - 1) + 37,
                             Expected(greys[static_cast<size_t>(r * 6 + c)])));
        }
    }
    EXPECT_TRUE(Near(image, 3, 3, Expected(greys[7]))) << "the picture's outer blocks are out of view";
    EXPECT_TRUE(BorderIs(image, kGrey));

    view.scaleWithScaleRatio(1.0f, 0.5f, 0.5f);
    const QImage whole = Grab(view, "zoom_back");
    EXPECT_TRUE(Near(whole, 1 + 25, 1 + 25, Expected(greys[0])));
    EXPECT_TRUE(Near(whole, 1 + 275, 1 + 275, Expected(greys[35])));
}

TEST_P(OpenGLView20Drawing, PicturesTheViewCannotDrawAreRefused)
{
    OpenGLView20 hidden;
    const std::vector<uint8_t> picture = BlockPicture(4, 2, 80, 120, kBlocks);
    EXPECT_FALSE(hidden.displayYUV420pData(picture.data(), 320, 240, picture.size())) << "not shown";

    OpenGLView20 view;
    ASSERT_TRUE(Show(view, 320, 240));
    struct Case {
        const char *name;
        const uint8_t *data;
        int w, h;
        size_t length;
    };
    const Case cases[] = {
        {"no buffer", nullptr, 320, 240, picture.size()},
        {"width 0", picture.data(), 0, 240, picture.size()},
        {"height 1", picture.data(), 320, 1, picture.size()},
        {"one byte short", picture.data(), 320, 240, picture.size() - 1},
        {"beyond the buffer", picture.data(), 640, 480, picture.size()},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(view.displayYUV420pData(c.data, c.w, c.h, c.length)) << c.name;
    }
    EXPECT_EQ(view.videoWidth(), 0u);
    EXPECT_TRUE(Near(Grab(view, "refused"), 161, 121, kGrey, 0)) << "nothing drawn";
}

// A view whose program does not compile: reported (signal, log), nothing drawn, the process goes on.
class BrokenShaderView : public OpenGLView20 {
public:
    BrokenShaderView() : OpenGLView20(nullptr, {YuvGLRenderer::kShaderTexts.vertex, "void main(void){ not glsl }"}) {}
};

// Only the OpenGL path has a program.
TEST(OpenGLView20Program, AProgramThatFailsToBuildIsReportedAndDrawsNothing)
{
    // The path is the process's: given back however the test ends.
    struct PathGuard {
        YuvGLView::DrawPath before = YuvGLView::drawPath();
        ~PathGuard() { YuvGLView::setDrawPath(before); }
    } guard;
    YuvGLView::setDrawPath(YuvGLView::DrawPath::OpenGL);
    BrokenShaderView view;
    QSignalSpy failed(&view, &OpenGLView20::shaderFailed);
    ASSERT_TRUE(Show(view, 320, 240));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(view.hasShaderError());
    EXPECT_FALSE(view.shaderLog().isEmpty());
    const std::vector<uint8_t> picture = BlockPicture(4, 2, 80, 120, kBlocks);
    EXPECT_FALSE(view.displayYUV420pData(picture.data(), 320, 240, picture.size()));
    const QImage image = Grab(view, "broken_shader");
    EXPECT_TRUE(Near(image, 161, 121, kGrey, 0));

    OpenGLView20 good;
    ASSERT_TRUE(Show(good, 320, 240));
    EXPECT_FALSE(good.hasShaderError());
    EXPECT_TRUE(good.displayYUV420pData(picture.data(), 320, 240, picture.size())) << "other views still draw";
}

TEST_P(PLAirRenderViewDrawing, TakesThePictureDrawsItAndKeepsABlackBorder)
{
    PLAirRenderView view;
    ASSERT_TRUE(Show(view, 320, 240));
    EXPECT_TRUE(view.displayYUV420pData(BlockPicture(4, 2, 80, 120, kBlocks), 320, 240));
    const QImage image = Grab(view, "render_view");
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE("block " + std::to_string(r * 4 + c));
            EXPECT_TRUE(
                Near(image, 1 + c * 80 + 40, 1 + r * 120 + 60, Expected(kBlocks[static_cast<size_t>(r * 4 + c)])));
        }
    }
    EXPECT_TRUE(BorderIs(image, Qt::black));
    // A new size reallocates the textures.
    const Yuv left{60, 200, 60};
    const Yuv right{200, 60, 200};
    EXPECT_TRUE(view.displayYUV420pData(BlockPicture(2, 1, 161, 240, {left, right}), 322, 240));
    const QImage resized = Grab(view, "render_view_resized");
    EXPECT_TRUE(Near(resized, 40, 200, Expected(left)));
    EXPECT_TRUE(Near(resized, 280, 200, Expected(right)));
    EXPECT_FALSE(view.displayYUV420pData(std::vector<uint8_t>(100), 320, 240)) << "buffer too short";

    PLAirRenderView hidden;
    std::vector<uint8_t> frame = BlockPicture(4, 2, 80, 120, kBlocks);
    EXPECT_FALSE(hidden.displayYUV420pData(std::move(frame), 320, 240)) << "not shown: taken and freed";
}

TEST_P(UIYUVViewDrawing, FramesOfTheFileReachTheScreenUntilTheEnd)
{
    const QString path = apptest::tempRoot() + QStringLiteral("/two_frames.yuv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> frame = BlockPicture(4, 2, 80, 120, kBlocks);
            file.write(reinterpret_cast<const char *>(frame.data()), static_cast<qint64>(frame.size()));
        }
    }
    UIYUVView view;
    view.resize(322, 242);
    view.initWithFile(path, 5, 320, 240);
    ASSERT_TRUE(view.initSuccess());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage first;
    QObject::connect(&view, &UIYUVView::frameShown, [&](int64_t frame) {
        if (frame == 0) {
            first = Grab(*view.openGLView(), "yuv_file_frame");
        }
    });
    view.play();
    ASSERT_TRUE(apptest::waitUntil([&] { return view.getState() == UIYUVView::Stopped; }, 30000));
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(Near(first, 41, 61, Expected(kBlocks[0])));
    EXPECT_TRUE(Near(first, 281, 181, Expected(kBlocks[7])));
    EXPECT_FALSE(view.openGLView()->isVisible()) << "hidden once the file has ended";
}

std::string PathName(const ::testing::TestParamInfo<YuvGLView::DrawPath> &info)
{
    return info.param == YuvGLView::DrawPath::OpenGL ? "OpenGL" : "Image";
}
INSTANTIATE_TEST_SUITE_P(BothPaths, OpenGLView20Drawing,
                         ::testing::Values(YuvGLView::DrawPath::OpenGL, YuvGLView::DrawPath::Image), PathName);
INSTANTIATE_TEST_SUITE_P(BothPaths, PLAirRenderViewDrawing,
                         ::testing::Values(YuvGLView::DrawPath::OpenGL, YuvGLView::DrawPath::Image), PathName);
INSTANTIATE_TEST_SUITE_P(BothPaths, UIYUVViewDrawing,
                         ::testing::Values(YuvGLView::DrawPath::OpenGL, YuvGLView::DrawPath::Image), PathName);

// The path chosen from the GL renderer's name: Mesa's software renderers draw by image.
TEST(DrawPathChoice, SoftwareRenderersAreKnownByName)
{
    const struct {
        const char *renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(YuvGLView::isSoftwareRenderer(QString::fromLatin1(c.renderer)), c.software) << c.renderer;
    }
}

// ---------------------------------------------------------------------------------------------
// The player view's gestures, from the desktop's events.

void CtrlWheel(QWidget &view, int steps)
{
    const QPointF at(view.width() / 2.0, view.height() / 2.0);
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
}

void Drag(QWidget &view, QPointF from, const std::vector<QPointF> &moves)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, view.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QPointF last = from;
    for (const QPointF &to : moves) {
        QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        last = to;
    }
    QMouseEvent release(QEvent::MouseButtonRelease, last, view.mapToGlobal(last), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
}

void TouchpadPinch(QWidget &view, const std::vector<double> &deltas)
{
    const QPointF at(view.width() / 2.0, view.height() / 2.0);
    const auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view.mapToGlobal(at), value,
                              QPointF(), 1);
        QApplication::sendEvent(&view, &e);
    };
    send(Qt::BeginNativeGesture, 0);
    for (double d : deltas) {
        send(Qt::ZoomNativeGesture, d);
    }
    send(Qt::EndNativeGesture, 0);
}

float Left(const PLAirPlayerView &view)
{
    return view.coordVertices()[0];
}

TEST(PLAirPlayerViewGestures, PinchAndPanOnlyOnceSwitchedOn)
{
    std::vector<Yuv> greys;
    for (int i = 0; i < 36; ++i) {
        greys.push_back({static_cast<uint8_t>(20 + 6 * i), 128, 128});
    }
    const std::vector<uint8_t> picture = BlockPicture(6, 6, 50, 50, greys);
    PLAirPlayerView view;
    ASSERT_TRUE(Show(view, 300, 300));
    ASSERT_TRUE(view.displayYUV420pData(picture.data(), 300, 300, picture.size()));

    CtrlWheel(view, 1);
    Drag(view, {150, 150}, {{200, 150}});
    EXPECT_EQ(view.coordVertices(), PLZoomMath::kDefaultCoords) << "gestures are off until switched on";
    EXPECT_FLOAT_EQ(view.recordScale(), 0);

    view.setPanGestureRecognizersWithIsRecord(true);
    CtrlWheel(view, 1);
    EXPECT_FLOAT_EQ(view.recordScale(), 1.5f);
    EXPECT_NEAR(Left(view), 1.0f / 6, 1e-6);
    EXPECT_TRUE(Near(Grab(view, "player_zoomed"), 1 + 37, 1 + 37, Expected(greys[7])));

    // Dragging right moves the window left by the pointer's steps, then stops at the left edge.
    Drag(view, {100, 150}, {{115, 150}, {130, 150}});
    // 30 pixels of the view magnified 1.5 times.
    EXPECT_NEAR(Left(view), 1.0f / 6 - 30.0f / (1.5f * view.width()), 1e-5);
    Drag(view, {0, 150}, {{200, 150}, {290, 150}});
    EXPECT_NEAR(Left(view), 0, 1e-6);
    EXPECT_TRUE(Near(Grab(view, "player_left_edge"), 1 + 37, 1 + 37, Expected(greys[6])));

    CtrlWheel(view, -1);
    EXPECT_EQ(view.coordVertices(), PLZoomMath::kDefaultCoords);
    TouchpadPinch(view, {0.1, 0.2});
    EXPECT_FLOAT_EQ(view.recordScale(), 1.5f);
    EXPECT_NEAR(Left(view), 1.0f / 6, 1e-6);
    TouchpadPinch(view, {-0.3});
    EXPECT_FLOAT_EQ(view.recordScale(), 1.0f);

    view.setPanGestureRecognizersWithIsRecord(false);
    CtrlWheel(view, 1);
    EXPECT_FLOAT_EQ(view.recordScale(), 1.0f) << "switched off again";
}

} // namespace
