// Thumbnails: the size rule at its edges, a large noisy picture scaled by it, a second display read
// from the Thumb folder alone, clips turned upright by their display matrix (checked against
// ffmpeg's own turned first frame), and files without a picture that give none and are tried again.

#include "FilesTestSupport.h"

#include "files/model/PLClipAsset.h"
#include "files/model/TOBRThumbnail.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>

#include <cmath>
#include <optional>

namespace {

using namespace filestest;

// Covers the limit from both sides, then the scale values, then how a scale becomes a pixel size.
TEST(ThumbnailSize, ScaledFromOneHundredAndOneWholeKibibytes)
{
    struct Case {
        qint64 bytes;
        std::optional<float> scale;
    };
    // The expected scales fit sqrt(50 / KiB) with the KiB rounded down: sqrt(50 / 101) is 0.7036
    // and sqrt(50 / 400) is 0.3536. The extra 1023 bytes therefore change nothing.
    const Case cases[] = {
        {0, std::nullopt},           {103423, std::nullopt},       // 100 KiB and 1023 bytes
        {103424, 0.7036f},                                         // 101 KiB
        {400 * 1024, 0.3536f},       {400 * 1024 + 1023, 0.3536f}, // whole KiB only
        {50 * 1024 * 1024, 0.0312f},
    };
    for (const Case &c : cases) {
        const std::optional<float> got = UIImageTOBR::thumbScaleForEncodedLength(c.bytes);
        // Fatal on purpose: the dereference of got below is valid only when both sides agree that
        // there is a scale.
        ASSERT_EQ(got.has_value(), c.scale.has_value()) << c.bytes;
        if (c.scale) {
            EXPECT_NEAR(*got, *c.scale, 0.0001f) << c.bytes;
        }
    }
    // Sides are cut, not rounded: 1920 * 0.3536 = 678.9 gives 678, and 1080 * 0.3536 = 381.9 gives
    // 381.
    EXPECT_EQ(UIImageTOBR::scaledThumbSize(QSize(1920, 1080), 0.3536f), QSize(678, 381));
    // 2 * 0.1 and 1 * 0.1 would both be cut to 0, so a side is held at 1 pixel or more.
    EXPECT_EQ(UIImageTOBR::scaledThumbSize(QSize(2, 1), 0.1f), QSize(1, 1));
}

// Loads into a fresh label and waits for the call to end.
struct Load {
    bool hasThumb = false;
    bool immediate = false;
    QPixmap shown;
};
// Every test here loads through this helper. A timeout fails the test and also reports hasThumb as
// false.
Load load(const QString &thumbPath, const QString &filePath, bool video)
{
    QLabel view;
    std::optional<bool> done;
    UIImageViewTOBR::loadThumbWithThumbPath(&view, thumbPath, filePath, video, QPixmap(),
                                            [&](bool hasThumb) { done = hasThumb; });
    Load result;
    // Must be read before waitUntil: a value here means the callback ran inside the call itself,
    // while later it would also count worker results.
    result.immediate = done.has_value();
    EXPECT_TRUE(apptest::waitUntil([&] { return done.has_value(); }, 60000));
    result.hasThumb = done.value_or(false);
    result.shown = view.pixmap();
    return result;
}

TEST(Thumbnail, LargePictureIsScaledAndTheSecondDisplayReadsOnlyTheThumbnail)
{
    const QString folder = freshFolder(QStringLiteral("thumbs"));
    const QString picture = folder + QStringLiteral("/Save/2016-05-04-13-22-10-123.jpg");
    const QString thumbPath = folder + QStringLiteral("/Thumb/2016-05-04-13-22-10-123.jpg.jpg");
    QDir().mkpath(QFileInfo(picture).absolutePath());
    // Noise compresses badly, which keeps the encoded picture above the 101 KiB where scaling
    // begins.
    ASSERT_TRUE(noisyImage(1920, 1080, 1).save(picture, "JPG", 95));

    const Load first = load(thumbPath, picture, false);
    ASSERT_TRUE(first.hasThumb);
    EXPECT_FALSE(first.immediate) << "made on a worker";
    // The rule applied to the stored picture's own encoding at the highest quality.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // The file was saved at quality 95, so its size on disk is not the input of the rule; the
    // decoded picture is encoded again at 100 and that length is used.
    ASSERT_TRUE(QImageReader(picture).read().save(&buffer, "JPG", 100));
    const std::optional<float> scale = UIImageTOBR::thumbScaleForEncodedLength(encoded.size());
    ASSERT_TRUE(scale.has_value()) << encoded.size();
    const QSize expected(static_cast<int>(1920 * *scale), static_cast<int>(1080 * *scale));
    EXPECT_EQ(QImageReader(thumbPath).size(), expected);
    EXPECT_EQ(first.shown.size(), expected);

    // With the picture gone, the thumbnail file is the only source left, so a second display of
    // the right size proves that the original is not needed.
    ASSERT_TRUE(QFile::remove(picture));
    const Load second = load(thumbPath, picture, false);
    EXPECT_TRUE(second.immediate);
    EXPECT_EQ(second.shown.size(), expected);
}

// A single flat colour encodes to far less than 101 KiB, so no scale applies and the thumbnail
// keeps 640 x 360.
TEST(Thumbnail, SmallPictureKeepsItsSize)
{
    const QString folder = freshFolder(QStringLiteral("thumbs"));
    const QString picture = folder + QStringLiteral("/small.jpg");
    QImage flat(640, 360, QImage::Format_RGB32);
    flat.fill(Qt::darkCyan);
    ASSERT_TRUE(flat.save(picture, "JPG", 90));
    ASSERT_TRUE(load(folder + QStringLiteral("/Thumb/small.jpg.jpg"), picture, false).hasThumb);
    EXPECT_EQ(QImageReader(folder + QStringLiteral("/Thumb/small.jpg.jpg")).size(), QSize(640, 360));
}

// Mean absolute difference per channel of two pictures of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both pictures get 32-bit pixels first, because the rows below are read as QRgb whatever
    // format the decoder delivered.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    // The bounds come from the first picture alone, so callers must check that the sizes match
    // before calling.
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // Averages over three channels per pixel: a picture off by 6 in red only gives 6 / 3 = 2.0.
    // The leading 3.0 keeps the product in floating point.
    return sum / (3.0 * x.width() * x.height());
}

// Compares the decoded frame with the reference directly, then sends the same clip through the
// thumbnail path.
TEST(Thumbnail, ClipFirstFrameIsTurnedByItsDisplayMatrix)
{
    const QString folder = freshFolder(QStringLiteral("clips"));
    for (int rotate : {0, 90, 270}) {
        const QString clip = folder + QStringLiteral("/turned-%1.mp4").arg(rotate);
        ASSERT_TRUE(makeClip(clip, {320, 240, 25, 1, false, rotate}));
        // ffmpeg turns its decode by the same matrix.
        const QString reference = folder + QStringLiteral("/reference-%1.png").arg(rotate);
        // PNG is lossless, so the reference adds no compression error of its own to the
        // comparison.
        ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"), reference}));
        const QImage expected(reference);

        const QImage first = UIImageTOBR::getVideoImage(clip);
        ASSERT_FALSE(first.isNull());
        // 90 and 270 leave a remainder of 90 when divided by 180, so width and height swap; 0
        // keeps 320 x 240.
        EXPECT_EQ(first.size(), rotate % 180 ? QSize(240, 320) : QSize(320, 240)) << rotate;
        ASSERT_EQ(first.size(), expected.size());
        // The size cannot tell 90 from 270, as both give 240 x 320; only this pixel comparison
        // catches a turn in the wrong direction. The margin of 4 out of 255 leaves room for small
        // decoding and colour conversion differences.
        EXPECT_LT(meanDifference(first, expected), 4.0) << rotate;

        const QString thumbPath = folder + QStringLiteral("/Thumb/turned-%1.mp4.jpg").arg(rotate);
        ASSERT_TRUE(load(thumbPath, clip, true).hasThumb);
        EXPECT_EQ(QImageReader(thumbPath).size(), expected.size());
    }
}

TEST(Thumbnail, FilesWithoutAPictureGiveNoneAndAreTriedAgain)
{
    const QString folder = freshFolder(QStringLiteral("broken"));
    const QString whole = folder + QStringLiteral("/whole.mp4");
    ASSERT_TRUE(makeClip(whole, {320, 240, 25, 1, false, 0}));
    // The intact clip supplies the bytes for the truncated case and the good duration checked at
    // the end.
    const QByteArray bytes = readFile(whole);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool video;
    };
    const Case cases[] = {
        {"empty.mp4", QByteArray(), true},
        {"truncated.mp4", bytes.left(600), true},
        {"text.mp4", QByteArray("not a clip at all"), true},
        {"text.jpg", QByteArray("not a picture"), false},
    };
    for (const Case &c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        const QString thumbPath = folder + QStringLiteral("/Thumb/") + QLatin1String(c.name) + QStringLiteral(".jpg");
        // The second round shows that a failure leaves nothing behind: a remembered result would
        // answer at once, and a stored file would show up in the exists check.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Load result = load(thumbPath, path, c.video);
            EXPECT_FALSE(result.hasThumb) << c.name;
            EXPECT_FALSE(result.immediate) << c.name << ": tried again, not remembered";
            EXPECT_TRUE(result.shown.isNull()) << c.name;
            EXPECT_FALSE(QFileInfo::exists(thumbPath)) << c.name;
        }
    }
    // A clip that cannot be read reports a duration of exactly 0 rather than an error value.
    EXPECT_EQ(PLClipAsset::durationSeconds(folder + QStringLiteral("/truncated.mp4")), 0.0);
    EXPECT_NEAR(PLClipAsset::durationSeconds(whole), 1.0, 0.1);
}

} // namespace
