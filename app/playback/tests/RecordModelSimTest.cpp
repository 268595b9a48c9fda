// The engine's callbacks against recorder-sim: two snapshots half a second apart at the picture's
// size, a clip that ffprobe reads and that starts with a key frame, and a 3840 x 2160 H.265 stream
// through the frame holder whose snapshot has that size.
#include "PlaybackSimSupport.h"

#include "clip_fixture.h"
#include "playback/model/PLRecordModel.h"
#include "playback/model/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "foundation/PLTimerSource.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>

#include <mutex>

namespace {

using playtest::at;
using playtest::PlaybackSim;

// Snapshot paths as the picture callback reports them.
class Snapshots {
public:
    // The lock lets the observer append from a thread other than the one on which the test polls
    // paths().
    void add(const QString &path)
    {
        std::lock_guard<std::mutex> guard(lock_);
        paths_.push_back(path);
    }
    // Returns a copy made under the lock, so a caller can index and iterate while further paths
    // arrive. An empty string in it stands for a snapshot that could not be written.
    std::vector<QString> paths() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return paths_;
    }

private:
    mutable std::mutex lock_;
    std::vector<QString> paths_;
};

// Milliseconds since midnight of a "yyyy-MM-dd HH-mm-ss-SSS" base name.
qint64 nameMs(const QString &path)
{
    // The date is part of the parsed value, so the result counts from the epoch and two names can
    // be subtracted even across midnight. A name that does not fit the pattern gives -1.
    const QDateTime t =
        QDateTime::fromString(QFileInfo(path).completeBaseName(), QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
    return t.isValid() ? t.toMSecsSinceEpoch() : -1;
}

// Runs the controller and its model against the recorder with manual timers: pictures come from
// the live stream, but the ruler and the player advance only when a test fires their timer.
class Engine : public PlaybackSim {
protected:
    void TearDown() override
    {
        // The controller goes first: it was built on a raw pointer to the ruler, and its playback
        // has to end while the recorder still runs. The snapshot observer also captures this
        // fixture.
        controller.reset();
        ruler.reset();
        PlaybackSim::TearDown();
    }

    // Starts playback at 10:00, inside the recording from 09:55 to 10:05, which leaves five
    // minutes of stream for the test. It returns once the stream runs and a picture size is known,
    // so captures and clips can be asked for straight away. The ASSERTs leave only this helper,
    // not the calling test.
    void play(const mediafix::ClipSpec &spec)
    {
        startRecorder(40, spec);
        ruler = std::make_unique<PLTimeLineView>();
        ruler->setHalfHourWidth(48);
        controller = std::make_unique<PLRecordingsController>(ruler.get(), &timers);
        controller->initTime();
        // Set before the start, so the observer is in place before a test can ask for a snapshot.
        controller->model()->setSnapshotObserver([this](const QString &path) { snapshots.add(path); });
        controller->startPlayback(channel, QStringLiteral("2026-03-10 10:00:00"));
        controller->viewWillAppear();
        // The first control line is the start, code 9, and the second sets the speed.
        ASSERT_TRUE(waitCount("playback control stream", 2)) << "started at its speed";
        // Pictures reach the holder.
        ASSERT_TRUE(
            apptest::waitUntil([&] { return controller->model()->streamDataWidth() > 0; }, playtest::kEventWaitMs));
    }

    PLManualTimerSource timers;
    std::unique_ptr<PLTimeLineView> ruler;
    std::unique_ptr<PLRecordingsController> controller;
    Snapshots snapshots;
};

TEST_F(Engine, TwoSnapshotsHalfASecondApartAndAClipThatStartsWithAKeyFrame)
{
    mediafix::ClipSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.seconds = 4;
    play(spec);
    const auto model = controller->model();
    // Asks for two pictures in one call; the model counts them down, which is why captureNum() has
    // to be 0 once both are reported.
    ASSERT_TRUE(model->captureWithNum(2));
    ASSERT_TRUE(apptest::waitUntil([&] { return snapshots.paths().size() >= 2; }, playtest::kEventWaitMs));
    const auto paths = snapshots.paths();
    ASSERT_EQ(paths.size(), 2u) << "no more than asked";
    EXPECT_EQ(model->captureNum(), 0);
    for (const QString &path : paths) {
        ASSERT_FALSE(path.isEmpty()) << "written";
        EXPECT_TRUE(path.startsWith(PLRecordModel::saveFolder() + QLatin1Char('/')));
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "jpeg");
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), QSize(320, 240)) << path.toStdString();
    }
    // The file names carry the capture time to the millisecond, so the spacing is read from them
    // and not from when the callbacks ran.
    EXPECT_GE(nameMs(paths[1]) - nameMs(paths[0]), 500);

    ASSERT_TRUE(controller->startClip());
    // The path is kept now because the probes below read the file after the drag has ended the
    // clip.
    const QString clip = model->recordingPath();
    EXPECT_TRUE(ruler->isClipRecord());
    // Three seconds of stream into the clip, as the recorder's position tells.
    const int32_t handle = model->playbackHandle();
    // Reads the engine's progress for this handle as a date; the callback's result is not needed
    // here.
    auto position = [&] {
        return PLPublicUtil::getDateWithTime(model->playbackControl_GetProgess(handle, [](bool) {}));
    };
    const QDateTime clipStart = position();
    ASSERT_TRUE(clipStart.isValid());
    // Waits for recording time, not wall time, so a slow machine still gets three seconds of
    // stream into the clip.
    ASSERT_TRUE(apptest::waitUntil([&] { return position() >= clipStart.addSecs(3); }, playtest::kEventWaitMs));
    // One pixel is enough: the pan goes from the ruler to the controller, which stops the
    // recording. The clip has to be ended before ffprobe opens it.
    ruler->handlePan(PLTimeLineView::kStateBegan, 1); // a drag ends the clip
    EXPECT_FALSE(model->isStartRecording());
    EXPECT_FALSE(ruler->isClipRecord());

    const nlohmann::json probe = cliptest::Probe(clip.toStdString());
    ASSERT_TRUE(probe.is_object()) << "ffprobe refused " << clip.toStdString();
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][0]["width"], 320);
    EXPECT_EQ(probe["streams"][0]["height"], 240);
    // ffprobe gives nb_read_frames as a JSON string, hence the stoi. Ten is a loose lower bound
    // for three seconds of stream.
    EXPECT_GT(std::stoi(probe["streams"][0]["nb_read_frames"].get<std::string>()), 10);
    std::string first;
    // The interval %+#1 stops ffprobe after one packet, so the output describes the first picture
    // alone; its first character is the key_frame flag.
    ASSERT_EQ(cliptest::Run(std::string(VOLDEX_FFPROBE) +
                                " -v error -select_streams v -read_intervals %+#1 -show_entries frame=key_frame "
                                "-of csv=p=0 '" +
                                clip.toStdString() + "'",
                            &first),
              0);
    EXPECT_EQ(first.substr(0, 1), "1") << "the first picture is a key frame";
    EXPECT_EQ(cliptest::DecodeErrors(clip.toStdString()), "");
}

TEST_F(Engine, AClipThatCannotBeCreatedIsRefusedAndWarned)
{
    mediafix::ClipSpec spec;
    spec.seconds = 2;
    play(spec);
    // The Save folder is taken by a file: no clip can be created in it.
    QDir(PLRecordModel::saveFolder()).removeRecursively();
    // Opening for writing creates an empty plain file under the folder's name, which keeps the
    // folder from being made again.
    QFile blocker(PLRecordModel::saveFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy toasts(controller.get(), &PLRecordingsController::toastAsked);
    EXPECT_FALSE(controller->startClip());
    EXPECT_FALSE(controller->model()->isStartRecording());
    EXPECT_FALSE(ruler->isClipRecord());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.first().first().toString(), QString::fromUtf8(PLRecordingsController::kClipFailedText));
    // A snapshot cannot be written either: reported as failed.
    ASSERT_TRUE(controller->model()->captureWithNum(1));
    // The request itself is accepted; the failure shows up later, as an empty path given to the
    // observer.
    ASSERT_TRUE(apptest::waitUntil([&] { return !snapshots.paths().empty(); }, playtest::kEventWaitMs));
    EXPECT_TRUE(snapshots.paths().front().isEmpty());
    // Frees the name again, so that later tests in the same process can create the folder.
    QFile::remove(PLRecordModel::saveFolder());
}

TEST_F(Engine, A2160pH265StreamPlaysThroughTheHolderAndItsSnapshotKeepsItsSize)
{
    mediafix::ClipSpec spec;
    spec.h265 = true;
    spec.width = 3840;
    spec.height = 2160;
    spec.seconds = 1;
    // Five pictures a second with a key frame every five keeps this large clip down to five
    // pictures.
    spec.fps = 5;
    spec.gop = 5;
    play(spec);
    EXPECT_EQ(controller->model()->streamDataWidth(), 3840);
    EXPECT_EQ(controller->model()->streamDataHeight(), 2160);
    std::vector<uint8_t> shown;
    int shownWidth = 0;
    // The bytes are copied out, so the checks after the wait do not depend on the buffer handed to
    // the sink.
    controller->setFrameSink([&](const uint8_t *data, int width, int height, size_t length) {
        shown.assign(data, data + length);
        shownWidth = width;
        (void)height;
    });
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            // Firing the player timer moves a picture from the holder to the sink. A fire may find
            // none ready, so it is repeated until one arrives.
            timers.fire(QLatin1String(PLRecordingsController::kPlayerTimer));
            return !shown.empty();
        },
        playtest::kEventWaitMs));
    EXPECT_EQ(shownWidth, 3840);
    // Planar 4:2:0 takes one and a half bytes a pixel: 3840 x 2160 x 3 / 2 is 12441600.
    EXPECT_EQ(shown.size(), size_t{3840} * 2160 * 3 / 2);

    ASSERT_TRUE(controller->model()->captureWithNum(1));
    ASSERT_TRUE(apptest::waitUntil([&] { return !snapshots.paths().empty(); }, playtest::kEventWaitMs));
    const QString path = snapshots.paths().front();
    ASSERT_FALSE(path.isEmpty());
    // QImageReader takes the size from the file's header without decoding the picture.
    EXPECT_EQ(QImageReader(path).size(), QSize(3840, 2160));
}

} // namespace
