// The share code store and pictures alone: the owner filter, bound serials, the version-1 table,
// the code id check and the QR picture read back by ZBar; camera frames read off the GUI thread.

#include "account/model/PLQRCodeDao.h"
#include "account/model/PLQRCodeImage.h"
#include "account/model/PLQRCodeReader.h"
#include "account/model/PLQRFrameDecoder.h"
#include "account/tests/VideoFrames.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>

#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

// Leaves uid and rowid unset, because inserting fills them in the bean that is passed. The size of
// 1234 is not zero, so a column that was not written can be told from one that was.
PLQRCodeBean code(const QString &serial, const QString &qrid)
{
    PLQRCodeBean bean;
    bean.deviceName = QStringLiteral("front door");
    bean.expirationTime = QStringLiteral("2027-01-13 19:37");
    bean.serialNumber = serial;
    bean.creationDate = QStringLiteral("2026-12-14 19:37:00");
    bean.fileName = qrid + QStringLiteral(".png");
    bean.size = 1234;
    bean.qrid = qrid;
    return bean;
}

// Gives each test an empty database file of its own and starts signed out. The store takes the
// owner from the user record in PLAppStorage, so signIn() is how a test changes whose rows are
// seen.
class QRCodeStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = apptest::tempRoot() + QStringLiteral("/qrcode-%1-%2.sqlite").arg(getpid()).arg(++counter_);
        // Process ids are used again over time, so a file left by an earlier run may have this
        // name.
        QFile::remove(path_);
        db_ = std::make_unique<PLDatabase>(path_);
        signIn(std::nullopt);
    }
    void TearDown() override
    {
        signIn(std::nullopt);
        // The database is closed before its file is removed.
        db_.reset();
        QFile::remove(path_);
    }
    // No value signs out. A store that is already open follows the change, so tests switch users
    // between two calls on the same object.
    static void signIn(const std::optional<QString> &uid)
    {
        if (uid) {
            PLAppStorage::sharedInstance().writeUserInfo(
                PLUserInfoBean{*uid, QStringLiteral("u") + *uid, QString(), QString(), QStringLiteral("digest")});
        } else {
            PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        }
    }
    // Keeps the order of the rows, so the comparisons also check the order in which the query
    // returns them.
    static QStringList qrids(const std::vector<PLQRCodeBean> &rows)
    {
        QStringList list;
        for (const PLQRCodeBean &row : rows) {
            list << row.qrid;
        }
        return list;
    }

    static int counter_;
    QString path_;
    std::unique_ptr<PLDatabase> db_;
};
int QRCodeStore::counter_ = 0;

TEST_F(QRCodeStore, OwnerFilterShowsDefaultRowsToEveryUserAndOwnRowsOnlyToTheirOwner)
{
    PLQRCodeDao dao(*db_);
    PLQRCodeBean anonymous = code(QStringLiteral("SN-1"), QStringLiteral("Anon0001"));
    ASSERT_TRUE(dao.insertQRCode(anonymous));
    // Signed out, a row gets the default owner. The insert writes this owner and the new row id
    // back into the bean.
    EXPECT_EQ(anonymous.uid, QLatin1String(PLAppStorage::kDefaultUID));
    EXPECT_GT(anonymous.rowid, 0);
    signIn(QStringLiteral("10001"));
    PLQRCodeBean alice = code(QStringLiteral("SN-2"), QStringLiteral("Alice001"));
    ASSERT_TRUE(dao.insertQRCode(alice));
    signIn(QStringLiteral("10002"));
    // The same serial as alice's row, so the serial alone cannot decide which row is meant.
    PLQRCodeBean bob = code(QStringLiteral("SN-2"), QStringLiteral("Bob00001"));
    ASSERT_TRUE(dao.insertQRCode(bob));

    struct Row {
        std::optional<QString> user;
        QStringList visible;
        // Whether a code for SN-2 is visible: true for the two users who have their own, false
        // when signed out and for 10003, who sees just the default row.
        bool sn2;
    } rows[] = {{std::nullopt, {"Anon0001"}, false},
                {QStringLiteral("10001"), {"Anon0001", "Alice001"}, true},
                {QStringLiteral("10002"), {"Anon0001", "Bob00001"}, true},
                {QStringLiteral("10003"), {"Anon0001"}, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.user.value_or(QStringLiteral("signed out")).toStdString());
        signIn(row.user);
        EXPECT_EQ(qrids(dao.queryAllQRCode()), row.visible);
        EXPECT_TRUE(dao.existQRCodeDeviceSerialNumber(QStringLiteral("SN-1")));
        EXPECT_EQ(dao.existQRCodeDeviceSerialNumber(QStringLiteral("SN-2")), row.sn2);
    }
    // Deleting by serial takes only the row the current owner sees.
    signIn(QStringLiteral("10001"));
    EXPECT_TRUE(dao.deleteQRCodeWithDeviceSerialNumber(QStringLiteral("SN-2")));
    // The second attempt finds nothing for alice, although the other user's row with the same
    // serial is still in the table, as the last check shows.
    EXPECT_FALSE(dao.deleteQRCodeWithDeviceSerialNumber(QStringLiteral("SN-2")));
    signIn(QStringLiteral("10002"));
    EXPECT_EQ(qrids(dao.queryAllQRCode()), (QStringList{"Anon0001", "Bob00001"}));
}

TEST_F(QRCodeStore, SerialsAreValuesNotSql)
{
    PLQRCodeDao dao(*db_);
    const QString quoted = QStringLiteral("SN'42");
    // Pasted between quotes into a statement, this text would close the literal and add a
    // condition that holds for every row. Bound as a value, it is just a serial that no row has.
    const QString injection = QStringLiteral("x' Or '1'='1");
    PLQRCodeBean row = code(quoted, QStringLiteral("Quote001"));
    ASSERT_TRUE(dao.insertQRCode(row));
    PLQRCodeBean other = code(QStringLiteral("SN-7"), QStringLiteral("Other001"));
    ASSERT_TRUE(dao.insertQRCode(other));
    const std::optional<PLQRCodeBean> found = dao.queryQRCodeWithSerialNumber(quoted);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->qrid, QStringLiteral("Quote001"));
    EXPECT_EQ(found->rowid, row.rowid);
    EXPECT_FALSE(dao.existQRCodeDeviceSerialNumber(injection));
    EXPECT_FALSE(dao.deleteQRCodeWithDeviceSerialNumber(injection));
    // Both rows are still there, so the delete above matched none.
    EXPECT_EQ(dao.queryAllQRCode().size(), 2u);
    EXPECT_TRUE(dao.deleteQRCodeWithDeviceSerialNumber(quoted));
    EXPECT_EQ(qrids(dao.queryAllQRCode()), QStringList{"Other001"});
}

TEST_F(QRCodeStore, RowsRoundTripAndUpdateByRowid)
{
    PLQRCodeDao dao(*db_);
    PLQRCodeBean row = code(QStringLiteral("SN-1"), QStringLiteral("Abc-_123"));
    // Set on purpose before the insert, to show that the mark does not come back from the table.
    row.isSelected = true;
    ASSERT_TRUE(dao.insertQRCode(row));
    PLQRCodeBean read = dao.queryAllQRCode().at(0);
    EXPECT_FALSE(read.isSelected) << "selections are never stored";
    // Set again so that the whole beans can be compared; the mark is the one field expected to
    // differ.
    read.isSelected = true;
    EXPECT_EQ(read, row);
    // The bean read back carries its row id, and the update and the delete find the row by it.
    read.deviceName = QStringLiteral("renamed");
    ASSERT_TRUE(dao.updateQRCode(read));
    EXPECT_EQ(dao.queryAllQRCode().at(0).deviceName, QStringLiteral("renamed"));
    ASSERT_TRUE(dao.deleteQRCode(read));
    EXPECT_TRUE(dao.queryAllQRCode().empty());
}

TEST_F(QRCodeStore, VersionOneTableKeepsItsRowsAndBecomesVersionTwo)
{
    // An earlier table without the size and qrid columns, recorded as version 1.
    ASSERT_TRUE(db_->execute(QStringLiteral(
        "CREATE TABLE PLQRCodeBean (uid text, deviceName text, expirationTime text, serialNumber text, "
        "creationDate text, fileName text, isSelected integer, rowid integer primary key autoincrement)")));
    // The version is recorded before the store is created, since creating it is what brings the
    // table up to date.
    ASSERT_TRUE(db_->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS PLTableVersion (tableName TEXT PRIMARY KEY, "
                                            "version INTEGER)")));
    ASSERT_TRUE(db_->execute(QStringLiteral("INSERT OR REPLACE INTO PLTableVersion VALUES (?, ?)"),
                             {QStringLiteral("PLQRCodeBean"), 1}));
    // Owned by the default user, so it is visible while signed out.
    ASSERT_TRUE(db_->execute(QStringLiteral("INSERT INTO PLQRCodeBean (uid, deviceName, serialNumber, fileName) "
                                            "VALUES (?, ?, ?, ?)"),
                             {QStringLiteral("DefaultUID"), QStringLiteral("old"), QStringLiteral("SN-OLD"),
                              QStringLiteral("OldCode1.png")}));
    // Upgrades the existing table in place: the version goes from 1 to 2 and the old row stays.
    PLQRCodeDao dao(*db_);
    EXPECT_EQ(db_->storedVersion(QStringLiteral("PLQRCodeBean")), 2);
    const std::vector<PLQRCodeBean> rows = dao.queryAllQRCode();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].deviceName, QStringLiteral("old"));
    // The old row was stored without a size and reads as 0, whereas the row added below keeps its
    // 1234 in the new column.
    EXPECT_EQ(rows[0].size, 0);
    PLQRCodeBean added = code(QStringLiteral("SN-NEW"), QStringLiteral("NewCode1"));
    ASSERT_TRUE(dao.insertQRCode(added));
    EXPECT_EQ(dao.queryQRCodeWithSerialNumber(QStringLiteral("SN-NEW"))->size, 1234);
}

TEST(QRCodeImage, OnlyEightPlainCharactersNameAFile)
{
    // Exactly eight characters from the ASCII letters, digits, hyphen and underscore pass. Several
    // refused ids also have eight, such as "ab/cdefg" and "abc.defg", so it is the character and
    // not the length that rules them out.
    struct Row {
        const char *qrid;
        bool valid;
    } rows[] = {{"AbCd1234", true},  {"ab-d_12Z", true},  {"../abcdef", false}, {"ab/cdefg", false},
                {"abc.defg", false}, {"abcdefg", false},  {"abcdefghi", false}, {"", false},
                {"abcd efg", false}, {"abcdéfgh", false}, {"ab\\cdefg", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.qrid);
        // Read as UTF-8, so the accented letter counts as one character and that id fails for not
        // being ASCII, not for being too long.
        const QString qrid = QString::fromUtf8(row.qrid);
        EXPECT_EQ(qrcodeimage::isValidQrid(qrid), row.valid);
        // An id that is refused gets no path at all, so it cannot lead to a file outside the
        // folder.
        EXPECT_EQ(qrcodeimage::pngPath(qrid).has_value(), row.valid);
    }
    EXPECT_EQ(*qrcodeimage::pngPath(QStringLiteral("AbCd1234")),
              qrcodeimage::folderPath() + QStringLiteral("/AbCd1234.png"));
}

TEST(QRCodeImage, PictureIsTransparentAndReadsBackAsThePayload)
{
    const QString payload = qrcodeimage::sharePayload(QStringLiteral("AbCd1234"));
    // The whole text is compared, including the order of the keys and the absence of blanks.
    EXPECT_EQ(payload, QStringLiteral("{\"type\":\"share\",\"qrid\":\"AbCd1234\"}"));
    const QByteArray png = qrcodeimage::qrCodePng(payload);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    EXPECT_EQ(image.size(), QSize(300, 300));
    ASSERT_TRUE(image.hasAlphaChannel());
    for (const QPoint corner : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 299), QPoint(299, 299)}) {
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
    }
    // Version 3 (29 modules of 300 / 35 pixels): a quiet zone of three modules, then the finder's
    // dark corner.
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);
    // A module is 300 / 35, about 8.57 pixels, so the finder starts at 3 x 8.57 = 25.7: pixel 20
    // lies in the quiet zone and pixel 30 in the first dark module.
    EXPECT_EQ(image.pixel(30, 30), qRgba(0, 0, 0, 255));
    // The right finder ends at 32 x 8.57 = 274.3, so 269 is still in its last module and 279 is
    // already in the quiet zone.
    EXPECT_EQ(image.pixel(269, 30), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(279, 30)), 0);
    // The reader gets the picture with its transparent ground, so it must treat the clear pixels
    // as light.
    EXPECT_EQ(PLQRCodeReader::decodeImage(image), QStringList{payload});
}

TEST(FrameDecoder, FramesOfEveryLayoutReadAsThePayloadAndBlankFramesAsNothing)
{
    const QString payload = qrcodeimage::sharePayload(QStringLiteral("AbCd1234"));
    const QImage code = qrcodeimage::renderQRCode(payload);
    // No code in the middle, which leaves a plain white frame.
    const QImage blank = videoframes::centredOnWhite(QImage(), QSize(640, 480));
    struct Row {
        QVideoFrameFormat::PixelFormat format;
        QSize size;
    } rows[] = {{QVideoFrameFormat::Format_BGRA8888, {640, 480}},
                {QVideoFrameFormat::Format_NV12, {1280, 720}},
                {QVideoFrameFormat::Format_YUV420P, {640, 480}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.format));
        // A new decoder for each layout, so no state of one format reaches the next.
        PLQRFrameDecoder decoder;
        QList<QStringList> results;
        QObject::connect(&decoder, &PLQRFrameDecoder::decoded, [&](const QStringList &texts) { results << texts; });
        ASSERT_TRUE(decoder.pushFrame(videoframes::frameOf(videoframes::centredOnWhite(code, row.size), row.format)));
        // The read ends on another thread and is awaited here; a minute is the limit for a slow
        // machine, not the expected time.
        ASSERT_TRUE(apptest::waitUntil([&] { return results.size() == 1; }, 60000));
        EXPECT_EQ(results[0], QStringList{payload});
        ASSERT_TRUE(decoder.pushFrame(videoframes::frameOf(videoframes::centredOnWhite(blank, row.size), row.format)));
        ASSERT_TRUE(apptest::waitUntil([&] { return results.size() == 2; }, 60000));
        // A frame without a code is still reported, with an empty list, so a listener learns that
        // the read has ended.
        EXPECT_TRUE(results[1].isEmpty());
    }
    // The crop: a window beside the code reads nothing.
    PLQRFrameDecoder decoder;
    // The crop is given in fractions of the frame: 0.2 of 640 x 480 is the upper left 128 x 96
    // pixels, while the code sits in the middle.
    decoder.setCrop(QRectF(0, 0, 0.2, 0.2));
    QList<QStringList> results;
    QObject::connect(&decoder, &PLQRFrameDecoder::decoded, [&](const QStringList &texts) { results << texts; });
    ASSERT_TRUE(decoder.pushFrame(
        videoframes::frameOf(videoframes::centredOnWhite(code, QSize(640, 480)), QVideoFrameFormat::Format_BGRA8888)));
    ASSERT_TRUE(apptest::waitUntil([&] { return results.size() == 1; }, 60000));
    EXPECT_TRUE(results[0].isEmpty());
}

TEST(FrameDecoder, FramesArrivingWhileAReadIsUnderWayAreDroppedNotQueued)
{
    PLQRFrameDecoder decoder;
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> reads{0};
    // Stands in for the real reader and stops inside the read until the test lets it go, which
    // makes "busy" a state the test controls. It ignores the picture, so the frame's content does
    // not matter.
    decoder.setReadFunction([&](const QImage &) {
        ++reads;
        entered.release();
        // Limited to a minute, so a test that fails early does not leave the read waiting forever.
        release.tryAcquire(1, 60000);
        return QStringList{QStringLiteral("SN42")};
    });
    QList<QStringList> results;
    QObject::connect(&decoder, &PLQRFrameDecoder::decoded, [&](const QStringList &texts) { results << texts; });
    const QVideoFrame frame =
        videoframes::frameOf(QImage(64, 48, QImage::Format_ARGB32), QVideoFrameFormat::Format_BGRA8888);

    ASSERT_TRUE(decoder.pushFrame(frame));
    // Waits until the read has really begun; only then are the next frames sure to meet a busy
    // decoder.
    ASSERT_TRUE(entered.tryAcquire(1, 60000));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(decoder.pushFrame(frame));
    }
    EXPECT_TRUE(decoder.isBusy());
    release.release();
    ASSERT_TRUE(apptest::waitUntil([&] { return results.size() == 1; }, 60000));
    // Nothing was kept for later: the read that ended was the only one.
    decoder.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(results.size(), 1);
    EXPECT_EQ(decoder.acceptedFrames(), 1);
    // The five refused pushes and the one accepted add up to the six frames offered so far.
    EXPECT_EQ(decoder.droppedFrames(), 5);

    // Idle again: the next frame is read.
    release.release();
    ASSERT_TRUE(decoder.pushFrame(frame));
    ASSERT_TRUE(apptest::waitUntil([&] { return results.size() == 2; }, 60000));
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(results[1], QStringList{QStringLiteral("SN42")});
    // A frame without pictures is not read.
    EXPECT_FALSE(decoder.pushFrame(QVideoFrame()));
}

} // namespace
