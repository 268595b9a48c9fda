// A live pane's clip recording: clips named by the local time in Documents/Save, a running clip
// ended before the next starts, a clip that cannot open leaving the pane not recording, and the
// result of a stop. Clips are read back with ffprobe and a clean ffmpeg decode.

#include "live/model/PLLiveCellBean.h"

#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRFileUtil.h"

#include "clip_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int64_t kFrameTicks = 3600; // 25 fps in 90 kHz ticks

// The static is filled by the first call, so the stream is encoded once and each later call
// returns the same frames.
const std::vector<cliptest::AccessUnit> &units()
{
    static const std::vector<cliptest::AccessUnit> h264 =
        cliptest::ReadAccessUnits(cliptest::EncodedStream(cliptest::StreamSpec{}));
    return h264;
}

class LiveCellRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests feed frames up to index 59 and feed() indexes without a check, so a shorter
        // stream must fail here, before a test body runs.
        ASSERT_GE(units().size(), 60u);
        ASSERT_TRUE(units()[0].key);
        saveFolder = TOBRFileUtil::documentsPath() + QStringLiteral("/Save");
        // Save may be a folder or, after the SaveIsAFile case, a plain file; each of the two calls
        // removes one kind, so a clip left by an earlier test cannot hold the name the next one
        // needs.
        QDir(saveFolder).removeRecursively();
        QFile::remove(saveFolder);
        setClock(QTime(7, 8, 9, 123));
        // The pane has shown a picture: its size goes into the clip.
        tagVOLDEXPictureData picture{};
        // One grey buffer serves all three planes: luma reads 320 x 240 = 76800 bytes and each
        // chroma plane 160 x 120 = 19200, so the luma size covers them.
        std::vector<uint8_t> plane(320 * 240, 0x80);
        picture.pucData[0] = picture.pucData[1] = picture.pucData[2] = plane.data();
        picture.ulLineSize[0] = 320;
        picture.ulLineSize[1] = picture.ulLineSize[2] = 160;
        picture.ulPicWidth = 320;
        picture.ulPicHeight = 240;
        ASSERT_EQ(pane.tryCopyPicture(picture), PLLiveCellBean::CopyResult::Copied);
    }
    // The fixed clock is static state, not a part of the fixture, so it has to be undone after
    // each test.
    void TearDown() override { SystemEnvironment::reset(); }

    void setClock(const QTime &time)
    {
        SystemEnvironment::setFixedNow(QDateTime(QDate(2024, 5, 6), time, SystemEnvironment::timeZone()));
    }
    // Hands frames [from, to) of the test stream to the pane.
    void feed(size_t from, size_t to)
    {
        // Timestamps follow the index in the whole stream, not in this call: frame 30 is stamped
        // 30 x 3600 = 108000 ticks even when it opens a new clip. Calls with adjoining ranges thus
        // continue one timeline.
        for (size_t i = from; i < to; ++i) {
            const cliptest::AccessUnit &u = units()[i];
            pane.writeMP4DataBytes(u.bytes.data(), static_cast<uint32_t>(u.bytes.size()), PLMp4::kVideoFormatH264,
                                   u.key, static_cast<int64_t>(i) * kFrameTicks);
        }
    }
    QString clip(const char *name) const { return saveFolder + QLatin1Char('/') + QLatin1String(name) + ".mp4"; }
    static std::string readFrames(const QString &path)
    {
        const nlohmann::json probe = cliptest::Probe(path.toStdString());
        if (!probe.is_object() || probe["streams"].size() != 1) {
            return "no single video stream";
        }
        // ffprobe gives width and height as JSON numbers but nb_read_frames as a string; dump()
        // would keep that string's quotes, so it is taken with get.
        return probe["streams"][0]["width"].dump() + "x" + probe["streams"][0]["height"].dump() + " " +
               probe["streams"][0]["nb_read_frames"].get<std::string>() + " frames";
    }

    QString saveFolder;
    PLLiveCellBean pane;
};

TEST_F(LiveCellRecording, ClipIsNamedByTheLocalTimeAndHoldsTheFramesGiven)
{
    EXPECT_EQ(PLLiveCellBean::timeLocal(), QStringLiteral("2024-05-06 07-08-09-123"));
    ASSERT_TRUE(pane.startRecording());
    EXPECT_TRUE(pane.isRecording());
    feed(0, 50);
    ASSERT_TRUE(pane.stopRecording());
    EXPECT_FALSE(pane.isRecording());
    const QString path = clip("2024-05-06 07-08-09-123");
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(readFrames(path), "320x240 50 frames");
    EXPECT_EQ(cliptest::DecodeErrors(path.toStdString()), "");

    const qint64 size = QFileInfo(path).size();
    feed(50, 60);
    EXPECT_EQ(QFileInfo(path).size(), size) << "a pane that is not recording hands nothing on";
    EXPECT_FALSE(pane.stopRecording()) << "nothing to stop";
}

TEST_F(LiveCellRecording, StartWhileRecordingEndsTheRunningClipAndOpensANewOne)
{
    ASSERT_TRUE(pane.startRecording());
    feed(0, 30);
    // The clock must move on: the second clip would otherwise be named like the first, and a taken
    // name makes startRecording() fail. The 5 ms become 005 in the name.
    setClock(QTime(7, 8, 12, 5));
    ASSERT_TRUE(pane.startRecording());
    EXPECT_EQ(readFrames(clip("2024-05-06 07-08-09-123")), "320x240 30 frames") << "the first clip is complete";
    feed(30, 60); // from the stream's next key frame on
    ASSERT_TRUE(pane.stopRecording());
    EXPECT_EQ(readFrames(clip("2024-05-06 07-08-12-005")), "320x240 30 frames");
}

TEST_F(LiveCellRecording, ClipThatCannotOpenLeavesThePaneNotRecording)
{
    const struct {
        const char *name;
        bool (*block)(const QString &saveFolder, const QString &clipPath);
    } cases[] = {
        {"SaveIsAFile",
         [](const QString &folder, const QString &) {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         }},
        {"ClipNameTaken",
         [](const QString &folder, const QString &path) {
             QDir().mkpath(folder);
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("keep") == 4;
         }},
    };
    for (const auto &c : cases) {
        QDir(saveFolder).removeRecursively();
        QFile::remove(saveFolder);
        ASSERT_TRUE(c.block(saveFolder, clip("2024-05-06 07-08-09-123"))) << c.name;
        EXPECT_FALSE(pane.startRecording()) << c.name;
        EXPECT_FALSE(pane.isRecording()) << c.name;
        feed(0, 10);
        EXPECT_FALSE(pane.stopRecording()) << c.name;
    }
    // This relies on ClipNameTaken being the last case: the loop clears Save before each case, so
    // a case added after it would remove the file read here.
    QFile taken(clip("2024-05-06 07-08-09-123"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("keep")) << "an existing file is left alone";
}

TEST_F(LiveCellRecording, ClipWithoutAKeyFrameIsNotCompleted)
{
    ASSERT_TRUE(pane.startRecording());
    feed(1, 20); // the frames after the first key frame, before the next one
    // The start succeeded, so false here tells that the clip got no frame it could begin with, not
    // that nothing was running.
    EXPECT_FALSE(pane.stopRecording());
    EXPECT_FALSE(QFileInfo::exists(clip("2024-05-06 07-08-09-123"))) << "the empty clip is removed";
}

} // namespace
