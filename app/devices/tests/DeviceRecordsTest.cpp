// The device, channel and preview records: their defaults, derived values and log texts.

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A rowid of 0 is what a record has before it is inserted, so callers that don't care about the
// row leave the default. Each call builds a fresh object, which lets one test change its record
// without touching another's.
std::shared_ptr<PLLocalDeviceInfoBean> localRecord(const QString &ip, int32_t port, int32_t rowid = 0)
{
    auto local = std::make_shared<PLLocalDeviceInfoBean>();
    local->setIp(ip);
    local->setPort(port);
    local->setRowid(rowid);
    local->setDeviceName(QStringLiteral("Gate"));
    local->setDeviceUserName(QStringLiteral("admin"));
    local->setPassword(QStringLiteral("s3cret-pw"));
    return local;
}

// The share flag is text, not a bool: "true" marks a device shared by someone else and the default
// "false" an own one. The name, user name, password and serial are all filled in, so the record
// counts as complete until a test clears one of them.
std::shared_ptr<PLCloudDeviceInfoBean> cloudRecord(const QString &serial,
                                                   const QString &shareFlag = QStringLiteral("false"))
{
    auto cloud = std::make_shared<PLCloudDeviceInfoBean>();
    cloud->serialNumber = serial;
    cloud->deviceName = QStringLiteral("Yard");
    cloud->deviceVdName = QStringLiteral("yard-vd");
    cloud->deviceUserName = QStringLiteral("admin");
    cloud->dynamicPassword = QStringLiteral("dyn-pw-77");
    cloud->shareDeviceFlag = shareFlag;
    return cloud;
}

TEST(DeviceRecord, NewDeviceIsOfflineUnknownAndFluent)
{
    PLDeviceInfoBean device;
    EXPECT_EQ(device.userId(), -1);
    EXPECT_FALSE(device.isDeviceOnLine());
    EXPECT_EQ(device.liveStreamType(), 3);
    EXPECT_EQ(device.recordingStreamType(), 3);
    EXPECT_EQ(device.linkMode(), 1);
    EXPECT_EQ(device.lastErrorCode(), 0);
    // With neither a local nor a cloud record there is nothing to derive an id from, and the
    // result is a null string rather than "0" or an empty text.
    EXPECT_TRUE(device.deviceId().isNull());
    // Being a cloud device is decided by the absence of a local record, so a device with no
    // records at all already answers true.
    EXPECT_TRUE(device.isCloudDevice()) << "no local record";
    EXPECT_FALSE(device.isShareDevice());
    EXPECT_EQ(device.description(), QStringLiteral("未知设备"));
    // The online state follows from the user id: -1 stands for no login, and storing 7 is enough
    // to turn the device online without setting anything else.
    device.setUserId(7);
    EXPECT_TRUE(device.isDeviceOnLine());
}

TEST(DeviceRecord, DeviceIdComesFromTheLocalRowOrTheCloudSerial)
{
    PLDeviceInfoBean local;
    local.setLocalDeviceInfo(localRecord(QStringLiteral("10.0.0.5"), 8000));
    // The id is worked out from the record at the time of the call and not kept from when the
    // record was attached. Row 0 therefore reads "0", and the same device reads "42" once the row
    // id is set on its record.
    EXPECT_EQ(local.deviceId(), QStringLiteral("0")) << "not inserted yet";
    local.localDeviceInfo()->setRowid(42);
    EXPECT_EQ(local.deviceId(), QStringLiteral("42"));
    EXPECT_FALSE(local.isCloudDevice());

    PLDeviceInfoBean cloud;
    // The quote in the serial has to come back unchanged: the id is the raw serial, with no
    // escaping added.
    cloud.setCloudDeviceInfo(cloudRecord(QStringLiteral("SN'001")));
    EXPECT_EQ(cloud.deviceId(), QStringLiteral("SN'001"));
    EXPECT_EQ(cloud.getDeviceName(), QStringLiteral("Yard"));
    EXPECT_TRUE(cloud.isCloudDevice());
}

TEST(DeviceRecord, StreamTypesOfALocalDeviceFollowItsRecordObject)
{
    PLDeviceInfoBean device;
    // The test keeps its own pointer to the record it attaches, so it can see whether the device's
    // setters write through to that object or merely change a copy.
    const std::shared_ptr<PLLocalDeviceInfoBean> local = localRecord(QStringLiteral("10.0.0.5"), 8000);
    local->setLiveStreamType(2);
    device.setLocalDeviceInfo(local);
    EXPECT_EQ(device.liveStreamType(), 2) << "read from the record";
    device.setLiveStreamType(1);
    device.setRecordingStreamType(2);
    EXPECT_EQ(local->liveStreamType(), 1);
    EXPECT_EQ(local->recordingStreamType(), 2);

    PLDeviceInfoBean cloud;
    cloud.setCloudDeviceInfo(cloudRecord(QStringLiteral("SN1")));
    // Without a local record to hold the value, the device stores the stream type itself; the
    // cloud record has no part in it.
    cloud.setLiveStreamType(2);
    EXPECT_EQ(cloud.liveStreamType(), 2) << "its own field";
}

TEST(DeviceRecord, ShareFlagAndSamenessTable)
{
    // An empty pointer in a column means that the device lacks that kind of record, which is how
    // the mixed and the empty pairs are built.
    struct Case {
        const char *name;
        std::shared_ptr<PLLocalDeviceInfoBean> aLocal, bLocal;
        std::shared_ptr<PLCloudDeviceInfoBean> aCloud, bCloud;
        bool same;
    };
    // Local devices match on address and port together, cloud devices on the serial. The
    // SameSerial row gives the two sides different share flags and still expects a match, so the
    // flag is no part of the identity. Two devices without records are not the same, although
    // nothing tells them apart.
    const Case cases[] = {
        {"SameAddressAndPort", localRecord("10.0.0.5", 8000), localRecord("10.0.0.5", 8000), {}, {}, true},
        {"SameAddressOtherPort", localRecord("10.0.0.5", 8000), localRecord("10.0.0.5", 8001), {}, {}, false},
        {"OtherAddress", localRecord("10.0.0.5", 8000), localRecord("10.0.0.6", 8000), {}, {}, false},
        {"LocalBesideCloud", localRecord("10.0.0.5", 8000), {}, {}, cloudRecord("SN1"), false},
        {"SameSerial", {}, {}, cloudRecord("SN1"), cloudRecord("SN1", "true"), true},
        {"OtherSerial", {}, {}, cloudRecord("SN1"), cloudRecord("SN2"), false},
        {"NoRecords", {}, {}, {}, {}, false},
    };
    for (const Case &c : cases) {
        PLDeviceInfoBean a;
        PLDeviceInfoBean b;
        // Both setters run for every row, so they must accept an empty pointer as well as a
        // record.
        a.setLocalDeviceInfo(c.aLocal);
        a.setCloudDeviceInfo(c.aCloud);
        b.setLocalDeviceInfo(c.bLocal);
        b.setCloudDeviceInfo(c.bCloud);
        EXPECT_EQ(a.isSame(b), c.same) << c.name;
    }

    PLDeviceInfoBean shared;
    shared.setCloudDeviceInfo(cloudRecord("SN1", "true"));
    EXPECT_TRUE(shared.isShareDevice());
    PLDeviceInfoBean own;
    own.setCloudDeviceInfo(cloudRecord("SN1", "false"));
    EXPECT_FALSE(own.isShareDevice());
}

// Spellings of one address name one device; different hosts, and names that only look alike in a
// loose reading, stay apart.
TEST(DeviceRecord, AddressSpellingsOfOneHost)
{
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "localhost", true},
        {"127.1", "127.0.0.1", true},
        {"localhost", "127.1", true},
        {"127.000.000.001", "127.0.0.1", true},
        {"0x7f.0.0.1", "127.0.0.1", true},
        {"2130706433", "127.0.0.1", true},
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        {" LocalHost. ", "127.0.0.1", true},
        {"cam.localhost", "localhost", true},
        {"10.1", "10.0.0.1", true},
        {"Recorder.Example.", "recorder.example", true},
        {"::1", "0:0:0:0:0:0:0:1", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"127.0.0.1", "10.0.0.1", false},
        {"localhost", "127.0.0.2", false},
        {"recorder.example", "recorder.example.net", false},
        {"127.0.0.1x", "127.0.0.1", false},
        {"nvr/http://lookup.example", "NVR/http://lookup.example", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(PLLocalDeviceInfoBean::sameHost(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same);
        // The swapped call checks that the comparison is symmetric, since the two sides may be
        // spelled in quite different forms.
        EXPECT_EQ(PLLocalDeviceInfoBean::sameHost(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), c.same);
        EXPECT_EQ(localRecord(c.a, 8000)->isSame(*localRecord(c.b, 8000)), c.same);
        // A different port separates two records even where their hosts are equal, so 8000 and
        // 8001 on one recorder remain two devices.
        EXPECT_FALSE(localRecord(c.a, 8000)->isSame(*localRecord(c.b, 8001)));
    }
}

TEST(DeviceRecord, CloudRecordIsCompleteOnlyWithEveryLoginField)
{
    // The pointer to member names the field a row blanks out; a null one leaves the record whole.
    // This lets one loop cover all the fields without a setter for each.
    struct Case {
        const char *name;
        QString PLCloudDeviceInfoBean::*cleared;
        bool product;
    };
    const Case cases[] = {
        {"Complete", nullptr, true},
        {"NoName", &PLCloudDeviceInfoBean::deviceName, false},
        {"NoUserName", &PLCloudDeviceInfoBean::deviceUserName, false},
        {"NoPassword", &PLCloudDeviceInfoBean::dynamicPassword, false},
        {"NoSerial", &PLCloudDeviceInfoBean::serialNumber, false},
        {"NoCloudNameNeeded", &PLCloudDeviceInfoBean::deviceVdName, true},
    };
    for (const Case &c : cases) {
        // The record is copied by value for each row, so a field cleared in one row is filled
        // again in the next.
        PLCloudDeviceInfoBean cloud = *cloudRecord(QStringLiteral("SN1"));
        // Applying a null pointer to member is undefined behaviour, so the Complete row has to
        // skip the assignment.
        if (c.cleared) {
            cloud.*c.cleared = QString();
        }
        EXPECT_EQ(cloud.isProduct(), c.product) << c.name;
    }
}

TEST(DeviceRecord, DescriptionsNeverShowPasswords)
{
    PLDeviceInfoBean local;
    local.setLocalDeviceInfo(localRecord(QStringLiteral("10.0.0.5"), 8000, 3));
    // The password is replaced by six stars although the real one has nine characters, so the log
    // text does not give away its length either.
    EXPECT_EQ(local.description(),
              QStringLiteral("rowid : 3 | ip : 10.0.0.5 | port : 8000 | username : admin | password : ******"));

    PLDeviceInfoBean cloud;
    cloud.setCloudDeviceInfo(cloudRecord(QStringLiteral("SN1")));
    // For the cloud record the exact wording is left open: the password must be absent and the
    // serial present.
    EXPECT_FALSE(cloud.description().contains(QStringLiteral("dyn-pw-77"))) << cloud.description().toStdString();
    EXPECT_TRUE(cloud.description().contains(QStringLiteral("SN1")));
}

TEST(ChannelRecord, NewChannelAndPreviewDefaults)
{
    PLChannelInfoBean channel;
    // These two stop the test on failure, because both pointers are dereferenced further down.
    ASSERT_TRUE(channel.channelDetailInfo());
    ASSERT_TRUE(channel.previewInfoBean());
    PLChannelInfoBean other;
    // Addresses are compared here, not contents. If the default objects were shared, a change to
    // one channel's details or stream state would show up in another channel.
    EXPECT_NE(channel.channelDetailInfo(), other.channelDetailInfo()) << "each channel has its own";
    EXPECT_NE(channel.previewInfoBean(), other.previewInfoBean());
    EXPECT_TRUE(channel.channelDetailInfo()->isIPC());
    EXPECT_EQ(channel.allStreamInfo().iStreamCnt, 0);

    const PLPreviewInfoBean &preview = *channel.previewInfoBean();
    EXPECT_EQ(preview.liveStreamType(), 3);
    EXPECT_EQ(preview.recordingStreamType(), 3);
    EXPECT_EQ(preview.linkMode(), 1);
    EXPECT_EQ(preview.lastErrorCode(), 0);
    EXPECT_EQ(preview.liveStreamTypePlaying(), 0);
    EXPECT_EQ(preview.description(),
              QStringLiteral("{ streamHandle=>0, lastErrorCode=>0, liveStreamType=>3, recordingStreamType=>3, "
                             "linkMode=>1 }"));
}

TEST(ChannelRecord, ReportedStatusOtherThanOnlineIsKeptAsOffline)
{
    // A status of 1 is the one value stored as it is; anything else in the table, such as 2, -1 or
    // 255, becomes 0. Readers of the status can thus rely on two values.
    const struct {
        int32_t reported;
        int32_t stored;
    } cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}, {255, 0}};
    for (const auto &c : cases) {
        PLChannelDetailInfoBean detail;
        detail.setStatusCode(c.reported);
        EXPECT_EQ(detail.statusCode(), c.stored) << "reported " << c.reported;
    }
}

TEST(ChannelRecord, RefreshTakesTheNewFactsAndKeepsTheStreamState)
{
    PLChannelInfoBean listed;
    listed.setDeviceId(QStringLiteral("7"));
    listed.channelDetailInfo()->setChannelIndex(2);
    listed.previewInfoBean()->setStreamHandle(55);
    listed.previewInfoBean()->setLiveStreamType(1);
    // This keeps hold of the preview object from before the refresh, so the later check can tell
    // the same object from a new one with equal values.
    const std::shared_ptr<PLPreviewInfoBean> preview = listed.previewInfoBean();

    PLChannelInfoBean fresh;
    fresh.setDeviceId(QStringLiteral("7"));
    fresh.channelDetailInfo()->setChannelIndex(2);
    fresh.channelDetailInfo()->setChannelName(QStringLiteral("Door"));
    // The fresh channel has a name and the listed one does not, yet they are the same: identity is
    // the device id plus the channel index.
    ASSERT_TRUE(listed.isSame(fresh));

    listed.updateWithNewChannelInfo(fresh);
    // After the refresh both channels point to one detail object, so a later change made through
    // either of them is visible in the other.
    EXPECT_EQ(listed.channelDetailInfo(), fresh.channelDetailInfo()) << "the same detail object";
    EXPECT_EQ(listed.channelDetailInfo()->channelName(), QStringLiteral("Door"));
    EXPECT_EQ(listed.previewInfoBean(), preview);
    EXPECT_EQ(listed.previewInfoBean()->streamHandle(), 55);
    EXPECT_EQ(listed.previewInfoBean()->liveStreamType(), 1);

    // Each of these two differs from the listed channel in one half of the identity, the index or
    // the device id, and that alone must break the match.
    PLChannelInfoBean otherChannel;
    otherChannel.setDeviceId(QStringLiteral("7"));
    otherChannel.channelDetailInfo()->setChannelIndex(3);
    PLChannelInfoBean otherDevice;
    otherDevice.setDeviceId(QStringLiteral("8"));
    otherDevice.channelDetailInfo()->setChannelIndex(2);
    EXPECT_FALSE(listed.isSame(otherChannel));
    EXPECT_FALSE(listed.isSame(otherDevice));
}

TEST(ChannelRecord, DescriptionNamesTheChannelAndItsState)
{
    PLChannelInfoBean channel;
    channel.setDeviceId(QStringLiteral("7"));
    channel.channelDetailInfo()->setChannelIndex(2);
    channel.channelDetailInfo()->setChannelName(QStringLiteral("Door"));
    channel.channelDetailInfo()->setStatusCode(1);
    channel.channelDetailInfo()->setIpAddress(QStringLiteral("192.168.1.64"));
    // The nested texts of the detail and preview objects are embedded whole, so a change to either
    // one's format also changes this line. The flag prints as 1, and the fields left unset here
    // appear with their defaults.
    EXPECT_EQ(channel.description(),
              QStringLiteral("{ deviceId=>7, channelDetailInfo=>{ channelIndex=>2, isIPC=>1, channelName=>Door, "
                             "statusCode=>1, streamNum=>0, cameraTypeCode=>0, ipAddress=>192.168.1.64 }, "
                             "previewInfoBean=>{ streamHandle=>0, lastErrorCode=>0, liveStreamType=>3, "
                             "recordingStreamType=>3, linkMode=>1 } }"));
}

} // namespace
