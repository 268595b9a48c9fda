// The local media store over a Save tree made here: what is listed and what is not (other cases of
// the extension, folders, links, a link loop), the order by creation date with the listing's order
// kept for equal dates, day and kind groups, removal with thumbnails, album export and the
// composers' attachments and outcomes.

#include "FilesTestSupport.h"

#include "files/model/PLFilesManagerModel.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using namespace filestest;

// Wall-clock seconds of the test's zone (UTC+8).
double localTime(int year, int month, int day, int hour, int minute)
{
    // Uses a named zone instead of the machine's setting. Half past midnight on 5 May 2016 becomes
    // 16:30 UTC on 4 May, and the day checks rely on that difference.
    return static_cast<double>(
        QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch());
}

QStringList storedNames(const PLFileBeanList &list)
{
    QStringList out;
    for (const PLFileBeanPtr &bean : list) {
        // The names are relative to the Save folder, subfolder included, so "a.jpg" and
        // "sub/a.jpg" can be told apart in the expected lists.
        out << bean->fileName;
    }
    return out;
}

// Encodes a real JPEG because export and messages decode pictures: plain text under a .jpg name is
// refused there, as tests below show.
QByteArray pictureBytes(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test gets an emptied tree. Only Save is created here; the thumbnail and album
        // folders are just named, so export has to make the album itself when a test has not put a
        // file there.
        root = freshFolder(QStringLiteral("store"));
        save = root + QStringLiteral("/Save");
        thumb = root + QStringLiteral("/Thumb");
        album = root + QStringLiteral("/Pictures/Voldex");
        QDir().mkpath(save);
    }
    // Toasts and alerts can outlive the test that raised them, and the next test would read them
    // as its own.
    void TearDown() override { clearOverlays(); }

    // Files with dates of their own; any other file gets `fallback`.
    PLFilesManagerModel::Options options(QMap<QString, double> dates, double fallback = 0)
    {
        PLFilesManagerModel::Options o;
        o.saveFolder = save;
        o.thumbFolder = thumb;
        o.albumFolder = album;
        // The map is captured by value because the store calls this after options() has returned.
        // Keys are relative paths, so files of the same name in different folders can have
        // different dates.
        o.dateSource = [dates, fallback](const PLScannedFile &file) {
            return dates.value(file.relativePath, fallback);
        };
        // Only a pointer is handed over. The composer is a member of the fixture and so outlives
        // the stores, which are locals of the test bodies.
        o.composer = &composer;
        return o;
    }

    QString root, save, thumb, album;
    RecordingComposer composer;
};

// Two days (the later one starts after local midnight, before UTC midnight), equal times, and every
// kind of entry that must not be listed.
class SaveTree : public Store {
protected:
    void SetUp() override
    {
        // Has to come first, since it sets the paths used below and empties the tree.
        Store::SetUp();
        const QByteArray picture = pictureBytes(64, 48, Qt::red);
        // Needs a file system that tells upper and lower case apart; otherwise a.JPG would
        // overwrite a.jpg. The wrongly named entries hold a valid picture too, so only their names
        // can keep them out.
        for (const char *name :
             {"a.jpg", "sub/a.jpg", "d.jpg", "b.jpg", "a.JPG", "a.jpeg", "a.mov", "sub/deep/e.jpg"}) {
            ASSERT_TRUE(writeFile(save + QLatin1Char('/') + QLatin1String(name), picture));
        }
        // Here x.jpg is a folder: it must be entered for the clip inside and not be listed as a
        // picture.
        for (const char *name : {"b.mp4", "x.jpg/c.mp4"}) {
            ASSERT_TRUE(writeFile(save + QLatin1Char('/') + QLatin1String(name), QByteArray("clip")));
        }
        const QString outside = root + QStringLiteral("/outside.jpg");
        ASSERT_TRUE(writeFile(outside, picture));
        // A relative link is resolved from its own folder, so ".." in sub means Save itself. A
        // scan that followed it would come back to sub without end.
        ASSERT_EQ(::symlink("..", QFile::encodeName(save + QStringLiteral("/sub/loop")).constData()), 0);
        // This link has a listed extension and points at a readable picture, so it would show up
        // at once if links to files were followed.
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(save + QStringLiteral("/link.jpg")).constData()),
                  0);
        // Leads out of Save to its parent, which holds both the outside picture and Save again.
        ASSERT_EQ(
            ::symlink(QFile::encodeName(root).constData(), QFile::encodeName(save + QStringLiteral("/up")).constData()),
            0);
        // The entries that must not be listed have no date here. They would get the fallback 0 and
        // appear at the end of the list.
        dates = {
            {QStringLiteral("b.mp4"), localTime(2016, 5, 5, 0, 30)},
            {QStringLiteral("d.jpg"), localTime(2016, 5, 5, 0, 30)},
            {QStringLiteral("a.jpg"), localTime(2016, 5, 4, 10, 0)},
            {QStringLiteral("sub/a.jpg"), localTime(2016, 5, 4, 10, 0)},
            {QStringLiteral("x.jpg/c.mp4"), localTime(2016, 5, 4, 8, 0)},
            {QStringLiteral("b.jpg"), localTime(2016, 5, 4, 7, 0)},
            {QStringLiteral("sub/deep/e.jpg"), localTime(2016, 5, 3, 23, 59)},
        };
    }
    QMap<QString, double> dates;
};

TEST_F(SaveTree, ListsExactExtensionsNewestFirstWithoutFollowingLinks)
{
    PLFilesManagerModel store(options(dates));
    const PLFileBeanList list = store.fileList();
    // Equal dates keep the listing's order (storedNames in byte order, a folder where it stands).
    EXPECT_EQ(storedNames(list),
              (QStringList{"b.mp4", "d.jpg", "a.jpg", "sub/a.jpg", "x.jpg/c.mp4", "b.jpg", "sub/deep/e.jpg"}));

    const PLFileBeanPtr nested = list[3];
    EXPECT_EQ(nested->path, save + QStringLiteral("/sub/a.jpg"));
    EXPECT_FALSE(nested->isVideo);
    // The thumbnail repeats the relative path and appends .jpg instead of replacing the extension.
    // That keeps the thumbnails of b.jpg and b.mp4 from sharing one name.
    EXPECT_EQ(nested->thumbPath, thumb + QStringLiteral("/sub/a.jpg.jpg"));
    EXPECT_EQ(nested->creationDate, QStringLiteral("2016/05/04"));
    EXPECT_EQ(nested->size, QFileInfo(nested->path).size());
    EXPECT_FALSE(nested->isSelected);
    EXPECT_TRUE(list[0]->isVideo);
    EXPECT_EQ(list[0]->creationDate, QStringLiteral("2016/05/05")) << "local day, not the UTC one";
}

TEST_F(SaveTree, GroupsByDayAndByKindShareTheListedBeans)
{
    PLFilesManagerModel store(options(dates));
    // The groups run from the newest day to the oldest, and inside a group the files keep the
    // order of the full list.
    const PLDateOrderList days = store.fileListByDateOrder();
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0]->date, QStringLiteral("2016/05/05"));
    EXPECT_EQ(storedNames(days[0]->list), (QStringList{"b.mp4", "d.jpg"}));
    EXPECT_EQ(days[1]->date, QStringLiteral("2016/05/04"));
    EXPECT_EQ(storedNames(days[1]->list), (QStringList{"a.jpg", "sub/a.jpg", "x.jpg/c.mp4", "b.jpg"}));
    // This file is dated 23:59, one minute before the next day begins, and still forms a group of
    // its own.
    EXPECT_EQ(days[2]->date, QStringLiteral("2016/05/03"));

    const PLFileTypeOrderDataBeanPtr kinds = store.fileListByTypeOrder();
    // Splitting by kind keeps the date order within each of the two lists.
    EXPECT_EQ(storedNames(kinds->videoList), (QStringList{"b.mp4", "x.jpg/c.mp4"}));
    EXPECT_EQ(storedNames(kinds->pictureList), (QStringList{"d.jpg", "a.jpg", "sub/a.jpg", "b.jpg", "sub/deep/e.jpg"}));

    // One object per file: a mark set through one list is seen through the others.
    kinds->pictureList[1]->isSelected = true;
    // The marked bean is a.jpg: second among the pictures, first in the group of 4 May and third
    // in the full list.
    EXPECT_TRUE(days[1]->list[0]->isSelected);
    EXPECT_TRUE(store.fileList()[2]->isSelected);
}

TEST_F(SaveTree, RemovalWithOneFileAlreadyGoneFailsYetEveryBeanAndThumbnailGoes)
{
    PLFilesManagerModel store(options(dates));
    const PLFileBeanList list = store.fileList();
    for (const PLFileBeanPtr &bean : list) {
        // Listing only names the thumbnails, so they are written here to give the removal
        // something to delete.
        ASSERT_TRUE(writeFile(bean->thumbPath, QByteArray("thumb")));
    }
    const PLDateOrderList daysBefore = store.fileListByDateOrder();
    // The indexes follow from the dates: 0 is b.mp4, 2 is a.jpg and 3 is sub/a.jpg.
    const PLFileBeanPtr clipB = list[0];
    const PLFileBeanPtr pictureA = list[2];
    const PLFileBeanPtr nestedA = list[3];
    // Deleted after the store has built its list, so the store still holds a bean for a file that
    // no longer exists.
    ASSERT_TRUE(QFile::remove(nestedA->path));

    // The missing file stands in the middle on purpose. The clip after it must still be removed,
    // and the result is false because one of the three failed.
    EXPECT_FALSE(store.removeFileList({pictureA, nestedA, clipB}));

    EXPECT_EQ(storedNames(store.fileList()), (QStringList{"d.jpg", "x.jpg/c.mp4", "b.jpg", "sub/deep/e.jpg"}));
    for (const PLFileBeanPtr &gone : {pictureA, nestedA, clipB}) {
        EXPECT_FALSE(QFileInfo::exists(gone->path)) << gone->fileName.toStdString();
        EXPECT_FALSE(QFileInfo::exists(gone->thumbPath)) << gone->fileName.toStdString();
    }
    // Each file has its own thumbnail: b.jpg keeps its own beside the removed b.mp4.
    EXPECT_TRUE(QFileInfo::exists(thumb + QStringLiteral("/b.jpg.jpg")));
    const PLDateOrderList days = store.fileListByDateOrder();
    // There are still three days, because d.jpg keeps the group of 5 May alive after b.mp4 has
    // gone.
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(storedNames(days[1]->list), (QStringList{"x.jpg/c.mp4", "b.jpg"}));
    EXPECT_EQ(storedNames(store.fileListByTypeOrder()->videoList), QStringList{"x.jpg/c.mp4"});
    // Groups handed out before stay as they were.
    EXPECT_EQ(daysBefore[1]->list.size(), 4);

    // Nothing to remove counts as success.
    EXPECT_TRUE(store.removeFileList({}));
    // The list is a copy taken before the removals, so index 1 is still d.jpg, by now the only
    // file of 5 May.
    EXPECT_TRUE(store.removeFileList({list[1]}));
    EXPECT_EQ(store.fileListByDateOrder().size(), 2) << "the last file of a day takes its group along";
}

TEST_F(Store, EmptyOrMissingSaveFolderGivesEmptyLists)
{
    // The order matters: the first round finds an empty folder, and the second deletes it. A
    // missing folder is no error and gives the same empty lists.
    for (bool present : {true, false}) {
        if (!present) {
            QDir(save).removeRecursively();
        }
        PLFilesManagerModel store(options({}));
        EXPECT_TRUE(store.fileList().isEmpty());
        EXPECT_TRUE(store.fileListByDateOrder().isEmpty());
        // The result is used without a null check, so an object has to come back even when there
        // are no files.
        EXPECT_TRUE(store.fileListByTypeOrder()->videoList.isEmpty());
        EXPECT_TRUE(store.fileListByTypeOrder()->pictureList.isEmpty());
    }
}

TEST_F(Store, StandardDateIsTheBirthTimeWhereTheFileSystemKeepsOne)
{
    const QString path = save + QStringLiteral("/old.jpg");
    ASSERT_TRUE(writeFile(path, pictureBytes(8, 8, Qt::blue)));
    // A date long before the test run, so that the birth time and the modification time cannot be
    // mistaken for each other.
    const double modified = localTime(2001, 1, 1, 12, 0);
    utimbuf times{static_cast<time_t>(modified), static_cast<time_t>(modified)};
    // Changes the access and modification times only. The birth time cannot be set this way and
    // stays at the moment the file was made.
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    struct statx info {};
    // Success does not mean that a birth time was returned; the mask in the result tells that. The
    // expectation below therefore depends on the file system the test runs on.
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &info), 0);

    PLFilesManagerModel::Options o = options({});
    o.dateSource = nullptr; // the process default
    PLFilesManagerModel store(o);
    ASSERT_EQ(store.fileList().size(), 1);
    const double listed = store.fileList()[0]->creationTimestamp;
    if (info.stx_mask & STATX_BTIME) {
        // Compared with whole seconds, so a fraction in the listed time needs the tolerance of one
        // second.
        EXPECT_NEAR(listed, static_cast<double>(info.stx_btime.tv_sec), 1.0);
    } else {
        // Without a birth time the store falls back to the modification time.
        EXPECT_DOUBLE_EQ(listed, modified);
    }
}

TEST_F(Store, ExportCopiesIntoTheAlbumWithoutOverwriting)
{
    // The two pictures differ in colour, so comparing bytes shows which of them ended up under
    // which album name.
    ASSERT_TRUE(writeFile(save + QStringLiteral("/a.jpg"), pictureBytes(32, 32, Qt::green)));
    ASSERT_TRUE(writeFile(save + QStringLiteral("/sub/a.jpg"), pictureBytes(32, 32, Qt::red)));
    ASSERT_TRUE(writeFile(save + QStringLiteral("/v.mp4"), QByteArray("clip bytes")));
    ASSERT_TRUE(writeFile(album + QStringLiteral("/a (2).jpg"), QByteArray("already there")));
    // The dates fix the export order as v.mp4, a.jpg, sub/a.jpg. So a.jpg takes the plain name,
    // and the nested one finds both that name and "a (2).jpg" taken and becomes "a (3).jpg".
    PLFilesManagerModel store(options({{QStringLiteral("v.mp4"), 3}, {QStringLiteral("a.jpg"), 2}}, 1));

    EXPECT_TRUE(store.exportFileList(store.fileList()));
    EXPECT_EQ(readFile(album + QStringLiteral("/v.mp4")), QByteArray("clip bytes"));
    // Equal bytes mean that the stored file is copied as it is and not encoded again.
    EXPECT_EQ(readFile(album + QStringLiteral("/a.jpg")), readFile(save + QStringLiteral("/a.jpg")));
    EXPECT_EQ(readFile(album + QStringLiteral("/a (2).jpg")), QByteArray("already there"));
    EXPECT_EQ(readFile(album + QStringLiteral("/a (3).jpg")), readFile(save + QStringLiteral("/sub/a.jpg")));

    // Again: every name is taken now, nothing is written over.
    EXPECT_TRUE(store.exportFileList({store.fileList()[0]}));
    // The first entry of the list is v.mp4, whose plain name was taken by the export above. The
    // number goes before the extension.
    EXPECT_EQ(readFile(album + QStringLiteral("/v (2).mp4")), QByteArray("clip bytes"));
}

TEST_F(Store, ExportFailsForAnUndecodablePictureAndForAnAlbumThatCannotBeMade)
{
    ASSERT_TRUE(writeFile(save + QStringLiteral("/bad.jpg"), QByteArray("not a picture")));
    ASSERT_TRUE(writeFile(save + QStringLiteral("/good.jpg"), pictureBytes(16, 16, Qt::gray)));
    // The broken picture has the later date and so comes first, which makes the good one follow a
    // failure.
    PLFilesManagerModel store(options({{QStringLiteral("bad.jpg"), 2}}, 1));
    EXPECT_FALSE(store.exportFileList(store.fileList()));
    // A refused picture leaves nothing behind under its name in the album.
    EXPECT_FALSE(QFileInfo::exists(album + QStringLiteral("/bad.jpg")));
    EXPECT_TRUE(QFileInfo::exists(album + QStringLiteral("/good.jpg"))) << "the other files still go";

    QDir(album).removeRecursively();
    // A plain file at this path keeps the folder from being created even for a privileged user,
    // which removing permissions would not do.
    ASSERT_TRUE(writeFile(album, QByteArray("a plain file where the album belongs")));
    // Entry 1 is good.jpg, which was exported a moment ago, so this failure can come only from the
    // album.
    EXPECT_FALSE(store.exportFileList({store.fileList()[1]}));
}

TEST(AttachmentNames, FourteenCharactersOfTheStrippedNameAndNoRepeats)
{
    struct Case {
        const char *fileName;
        bool video;
        const char *expected;
    };
    // Dashes and spaces are dropped first, then 14 characters are kept. The first name becomes
    // 20160504132210123.jpg and is cut to 20160504132210. In the last one the slash turns into an
    // underscore that counts too: "sub_" and ten digits.
    const Case cases[] = {
        {"2016-05-04-13-22-10-123.jpg", false, "20160504132210.jpg"},   // live snapshot
        {"2016-05-04 13-22-10-123.jpg", false, "20160504132210-2.jpg"}, // playback snapshot, same second
        {"2016-05-04 13-22-10-456.jpg", false, "20160504132210-3.jpg"},
        {"2016-05-04 13-22-10-123.mp4", true, "20160504132210.mp4"}, // a clip's name is its own
        {"a b.jpg", false, "ab.jpg.jpg"},                            // shorter: used whole
        {"sub/2016-05-04 13-22.jpg", false, "sub_2016050413.jpg"},   // never a path
    };
    PLFileBeanList list;
    for (const Case &c : cases) {
        auto bean = std::make_shared<PLFileBean>();
        // The names come from these two fields alone. The extension follows isVideo and is
        // appended, which is why the short name ends in .jpg twice.
        bean->fileName = QString::fromUtf8(c.fileName);
        bean->isVideo = c.video;
        list << bean;
    }
    const QStringList got = PLFilesManagerModel::attachmentNames(list);
    // One name per bean in the same order, so callers can pair names and files by index.
    ASSERT_EQ(got.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[static_cast<qsizetype>(i)], QString::fromUtf8(cases[i].expected)) << cases[i].fileName;
    }
}

TEST_F(Store, MailAttachesStoredBytesAndMessagesAttachSmallPictures)
{
    // Noise compresses badly, so the file at quality 95 is large and encoding it at low quality
    // makes a clear difference. A plain picture would be small either way.
    const QImage detailed = noisyImage(200, 150, 7);
    ASSERT_TRUE(detailed.save(save + QStringLiteral("/2016-05-04-13-22-10-123.jpg"), "JPG", 95));
    ASSERT_TRUE(writeFile(save + QStringLiteral("/2016-05-04 13-22-10-123.jpg"), pictureBytes(40, 30, Qt::red)));
    ASSERT_TRUE(writeFile(save + QStringLiteral("/2016-05-04 13-22-11-000.mp4"), QByteArray("clip bytes")));
    ASSERT_TRUE(writeFile(save + QStringLiteral("/broken.jpg"), QByteArray("not a picture")));
    // The dates put the clip at index 0 and the noisy picture at 1. The other two are equal and
    // keep byte order: the name starting with a digit at 2, broken.jpg at 3.
    PLFilesManagerModel store(options(
        {{QStringLiteral("2016-05-04 13-22-11-000.mp4"), 3}, {QStringLiteral("2016-05-04-13-22-10-123.jpg"), 2}}, 1));
    const PLFileBeanList all = store.fileList();
    ASSERT_EQ(all.size(), 4);
    QWidget screen;

    // A clip in the list makes it a mail, whatever platform was asked for.
    const PLFileBeanList withClip{all[0], all[1], all[2]};
    // Asks for a message on purpose, so the mail recorded below shows that the clip decided.
    store.shareFileList(withClip, PLFilesManagerModel::kPlatformSMS, &screen);
    ASSERT_EQ(composer.calls.size(), 1);
    const RecordingComposer::Call &mail = composer.calls[0];
    EXPECT_TRUE(mail.mail);
    EXPECT_EQ(mail.subject, QStringLiteral("文件分享"));
    ASSERT_EQ(mail.attachments.size(), 3);
    EXPECT_EQ(mail.attachments[0].fileName, QStringLiteral("20160504132211.mp4"));
    EXPECT_EQ(mail.attachments[0].mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(mail.attachments[0].data, QByteArray("clip bytes"));
    EXPECT_EQ(mail.attachments[1].fileName, QStringLiteral("20160504132210.jpg"));
    // Both pictures were taken in the same second and shorten to the same name, so the later one
    // in the list gets the suffix.
    EXPECT_EQ(mail.attachments[2].fileName, QStringLiteral("20160504132210-2.jpg"));
    EXPECT_EQ(mail.attachments[1].mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(mail.attachments[1].data, readFile(all[1]->path)) << "the stored bytes, unchanged";

    // Pictures by message: decoded and encoded again at the smallest quality; an undecodable one is
    // left out.
    store.shareFileList({all[1], all[3]}, PLFilesManagerModel::kPlatformSMS, &screen);
    // The undecodable picture does not stop the message: it still goes out with the one that is
    // left.
    ASSERT_EQ(composer.calls.size(), 2);
    const RecordingComposer::Call &message = composer.calls[1];
    EXPECT_FALSE(message.mail);
    ASSERT_EQ(message.attachments.size(), 1);
    // Messages use image/jpg while mail uses image/jpeg. The two strings are checked separately,
    // so they cannot be merged without failing here.
    EXPECT_EQ(message.attachments[0].mimeType, QStringLiteral("image/jpg"));
    EXPECT_EQ(message.attachments[0].fileName, QStringLiteral("20160504132210.jpg"));
    EXPECT_LT(message.attachments[0].data.size(), readFile(all[1]->path).size() / 4);
    // The picture keeps its 200 x 150 pixels, so the smaller size comes from the quality alone and
    // not from scaling.
    EXPECT_EQ(QImage::fromData(message.attachments[0].data).size(), detailed.size());
}

TEST_F(Store, ComposerOutcomesBecomeToastsAndMissingComposersAlerts)
{
    ASSERT_TRUE(writeFile(save + QStringLiteral("/p.jpg"), pictureBytes(16, 16, Qt::red)));
    PLFilesManagerModel store(options({}));
    QWidget screen;
    struct Case {
        bool mail;
        int result;
        const char *toast;
    };
    // The same number means different things for the two composers: 1 is saved for a mail but sent
    // for a message. Numbers outside the known results, 9 for mail and 3 for a message, give the
    // text for not sent.
    const Case outcomes[] = {
        {true, 0, "取消发送！"},  {true, 1, "保存成功！"},    {true, 2, "发送成功！"},  {true, 3, "发送失败！"},
        {true, 4, "保存成功！"},  {true, 9, "邮件未发送！"},  {false, 0, "取消发送！"}, {false, 1, "发送成功！"},
        {false, 2, "发送失败！"}, {false, 3, "短信未发送！"},
    };
    for (const Case &c : outcomes) {
        // The toast of the previous round has to go first, because the check below expects exactly
        // one text.
        clearOverlays();
        composer.result = c.result;
        store.shareFileList(store.fileList(), c.mail ? 1 : 0, &screen);
        // The toast may appear only after events have run, so it is waited for and not read at
        // once.
        ASSERT_TRUE(apptest::waitUntil([] { return !apptest::toastTexts().isEmpty(); }, 5000));
        EXPECT_EQ(apptest::toastTexts(), QStringList{QString::fromUtf8(c.toast)}) << c.mail << " " << c.result;
    }
    clearOverlays();

    struct Missing {
        bool hasMail, mailReady, textReady;
        unsigned platform;
        const char *alert;
    };
    // Mail support is asked before the account: with both missing, the alert is about the device.
    // The third row has mail fully available, so only the missing text service can raise its
    // alert.
    const Missing missing[] = {
        {false, false, true, 1, "设备不支持邮件功能"},
        {true, false, true, 1, "用户没有设置邮件账户"},
        {true, true, false, 0, "设备不支持短信功能"},
    };
    for (const Missing &m : missing) {
        // The rounds above have left calls in the recorder, and the check that no composer opens
        // needs an empty one.
        composer.calls.clear();
        composer.hasMail = m.hasMail;
        composer.mailReady = m.mailReady;
        composer.textReady = m.textReady;
        store.shareFileList(store.fileList(), m.platform, &screen);
        EXPECT_TRUE(composer.calls.isEmpty());
        EXPECT_EQ(openAlertText(), QString::fromUtf8(m.alert));
        // Closes the alert so that the next round reads its own text and not this one.
        clearOverlays();
    }
}

} // namespace
