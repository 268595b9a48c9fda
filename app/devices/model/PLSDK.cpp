/*
 * Wraps the VOLDEX C API in calls that take the app's device and channel records and write each
 * outcome back into them. A login stores the SDK user id in the device record, and later calls
 * pass that id on; live and playback calls take their stream choice from the channel's preview
 * record and leave error codes and the running stream type there. Most SDK calls answer 1 for
 * success, while logins, starts and searches answer a handle or -1, and the error code is fetched
 * separately after a failure. A recording search has to come before playback, because it settles
 * the stream type that playback asks for.
 */
#include "devices/model/PLSDK.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLSDKRecords.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/TOBRToast.h"

#include "Discovery_Log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// The login result: device type, then the two channel counts.
constexpr size_t kDeviceTypeByte = 0;
// finishLogin takes the larger of these two counts as the number of channels.
constexpr size_t kFirstChannelCountByte = 4;
constexpr size_t kSecondChannelCountByte = 5;

constexpr int32_t kSdkNoError = 0;
// Only -1 counts as a failure of a login, start or search; 0 is treated as a usable handle.
constexpr int32_t kFailedHandle = -1;
// The SDK user of a missing device record: the SDK answers it as unknown.
constexpr int32_t kMissingDeviceUser = 0;
constexpr int32_t kPresetGoTo = VOLDEX_PRESET_GOTO;

// The code is kept by the SDK, not returned by the failed call, so it has to be read before
// another SDK call is made.
int32_t lastError()
{
    return static_cast<int32_t>(VOLDEX_GetLastError());
}

// Lets callers pass a null device straight through: the SDK call still happens, fails there and
// gives an ordinary error code.
int32_t sdkUser(const PLDeviceInfoBean *device)
{
    return device ? device->userId() : kMissingDeviceUser;
}

// A device for log lines (its password masked).
std::string describeDevice(const PLDeviceInfoBean *device)
{
    return device ? device->description().toStdString() : std::string("(no device)");
}

// The SDK's log lines (its own, its players', decoders' and tunnel's) as lines of the application
// log at their own level: the console shows the user's level, the log file every line.
void sdkLogLine(uint32_t level, uint32_t code, const char *file, uint32_t line, const char *text)
{
    // Levels other than info, warn and error, unknown ones included, are logged as debug.
    spdlog::level::level_enum appLevel = spdlog::level::debug;
    switch (level) {
    case VOLDEX_LOG_INFO:
        appLevel = spdlog::level::info;
        break;
    case VOLDEX_LOG_WARN:
        appLevel = spdlog::level::warn;
        break;
    case VOLDEX_LOG_ERROR:
        appLevel = spdlog::level::err;
        break;
    default:
        break;
    }
    spdlog::logger &log = appLog();
    // Leaves before any text is copied, so lines that nobody will see cost little.
    if (!log.should_log(appLevel)) {
        return;
    }
    // One line each: a text's own line breaks (some end in one) become spaces.
    std::string oneLine = text != nullptr ? text : "";
    // A text such as "stream opened\r\n" becomes "stream opened" with two spaces, which the loop
    // below then trims off.
    std::replace_if(
        oneLine.begin(), oneLine.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    while (!oneLine.empty() && oneLine.back() == ' ') {
        oneLine.pop_back();
    }
    // Code 0 means there is none and is left out of the line.
    if (code != 0) {
        log.log(appLevel, "sdk {}:{} ({}) {}", file, line, code, oneLine);
    } else {
        log.log(appLevel, "sdk {}:{} {}", file, line, oneLine);
    }
}

std::string timeText(const tagVOLDEXTime &time)
{
    return PLPublicUtil::getDateStringWithTimeStruct(time).toStdString();
}

// Needs a device; startPlayBack, which may run without one, picks kStartDelayMs itself in that
// case.
uint32_t startDelayMs(const PLDeviceInfoBean &device)
{
    return device.isCloudDevice() ? PLSDK::kCloudStartDelayMs : PLSDK::kStartDelayMs;
}

// A channel without a detail record is addressed as channel 0.
uint32_t channelIndexOf(const PLChannelInfoBean &channel)
{
    const std::shared_ptr<PLChannelDetailInfoBean> detail = channel.channelDetailInfo();
    return detail ? static_cast<uint32_t>(detail->channelIndex()) : 0;
}

// Failures of a live start that say nothing of its stream type: the device was not reached or its
// answer never came, or it no longer knows the session or the user (the device manager logs it in
// again). A start that failed so is not tried as another stream type.
bool saysNothingOfTheStreamType(int32_t code)
{
    switch (code) {
    case VOLDEX_ERR_SOCKET:
    case VOLDEX_ERR_CONNECT:
    case VOLDEX_ERR_SEND:
    case VOLDEX_ERR_TIMEOUT:
    case VOLDEX_ERR_RESPONSE:
    case VOLDEX_ERR_LOCAL_IP:
    case VOLDEX_ERR_CONN_REFUSED:
    case VOLDEX_ERR_UNREACHABLE:
    case VOLDEX_ERR_CONN_TIMEOUT:
        return true;
    default:
        // Relies on the numeric order of the SDK's codes: everything from VOLDEX_ERR_USER_PASSWORD
        // to VOLDEX_ERR_PASSWORD_CHANGED counts, including codes that have no case here.
        return code >= VOLDEX_ERR_USER_PASSWORD && code <= VOLDEX_ERR_PASSWORD_CHANGED;
    }
}

// Starts and searches may run on worker threads, while a toast is a widget and belongs to the main
// thread. The posted function captures nothing, so it does not depend on the caller still being
// there.
void showFallbackToast()
{
    NSObjectThreadExtendsMethod::postMainThread(
        [] { TOBRToast::showWithText(PLLocalizedString(PLSDK::kStreamFallbackText)); });
}

// Both logins: the outcome into the device record.
void finishLogin(PLDeviceInfoBean &device, int32_t userId, const tagVOLDEXDeviceInfo &result, const char *what)
{
    if (userId == kFailedHandle) {
        // Read before the record is touched. A failed login whose code is 0 would look like a
        // success to readers of lastErrorCode, so kLoginFailedWithoutCode takes its place.
        const int32_t code = lastError();
        device.setUserId(PLDeviceInfoBean::kOfflineUserId);
        device.setLastErrorCode(code != kSdkNoError ? code : PLSDK::kLoginFailedWithoutCode);
        // Kept a second time because later device calls overwrite lastErrorCode; startLive shows
        // this copy when the device is offline.
        device.setLoginErrorCode(device.lastErrorCode());
    } else {
        device.setUserId(userId);
        // With counts of 0 and 16 the device gets 16 channels; the sum is not taken.
        device.setIPChanNum(std::max(result.aucData[kFirstChannelCountByte], result.aucData[kSecondChannelCountByte]));
        device.setDVRType(result.aucData[kDeviceTypeByte]);
        device.setLastErrorCode(kSdkNoError);
        device.setLoginErrorCode(kSdkNoError);
    }
    appLog().info("PLSDK {} end: userId {} DVRType {} IPChanNum {} lastErrorCode {}", what, device.userId(),
                  device.DVRType(), device.IPChanNum(), device.lastErrorCode());
}

// Device-level calls that answer 1 or 0: lastErrorCode 0 or the last error.
void recordDeviceOutcome(PLDeviceInfoBean *device, bool ok, const char *what)
{
    // The SDK call has already run as the argument ok, so its error is still the last one. Without
    // a device the outcome is only logged.
    const int32_t code = ok ? kSdkNoError : lastError();
    if (device) {
        device->setLastErrorCode(code);
    }
    appLog().info("PLSDK {} end: lastErrorCode {}", what, code);
}

// The PTZ and preset outcome: a failure is shown and kept apart from lastErrorCode.
void recordPtzOutcome(PLPreviewInfoBean *preview, bool ok, const char *what)
{
    const int32_t code = ok ? kSdkNoError : lastError();
    if (!ok) {
        TOBRToast::showErrorWithText(PLCodeManager::errorStringByCode(code));
    }
    if (preview) {
        // A success leaves lastPtzErrorCode at the last failure. lastErrorCode becomes 0 in both
        // cases, so a refused camera movement does not make the pane report a stream error.
        if (!ok) {
            preview->setLastPtzErrorCode(code);
        }
        preview->setLastErrorCode(kSdkNoError);
    }
    appLog().info("PLSDK {} end: code {}", what, code);
}

// Stream capability and configuration share their result rules.
template <typename Area, typename Call>
bool streamSetting(PLDeviceInfoBean *device, Area *area, const char *what, Call call)
{
    appLog().info("PLSDK {} start: {}", what, describeDevice(device));
    // Checked before the call runs, because the SDK reads or fills this area through the pointer.
    // A missing area gets its own code instead of an SDK error.
    if (area == nullptr) {
        if (device) {
            device->setLastErrorCode(PLSDK::kNoAreaCode);
        }
        appLog().info("PLSDK {} end: no area, lastErrorCode {}", what, PLSDK::kNoAreaCode);
        return false;
    }
    const bool ok = call() == 1;
    recordDeviceOutcome(device, ok, what);
    return ok;
}

// The channel's preview record, which live and playback operations write; none is logged.
std::shared_ptr<PLPreviewInfoBean> previewOf(const PLChannelInfoBean *channel, const char *what)
{
    // The returned shared pointer keeps the record alive for the whole operation, even if the
    // channel is given another one meanwhile.
    std::shared_ptr<PLPreviewInfoBean> preview = channel ? channel->previewInfoBean() : nullptr;
    if (!preview) {
        appLog().error("PLSDK {}: no channel record", what);
    }
    return preview;
}

// Also false for a null device, which is why the alarm calls can use the device directly after
// this test.
bool onlyLocalRecorder(const PLDeviceInfoBean *device)
{
    return device && device->DVRType() == PLDeviceInfoBean::kRecorderType && !device->isCloudDevice();
}
} // namespace

// Reads the account once, at the call. The alarm query stamps this one owner on its entries, so a
// change of account during a long query does not split the result between two users.
PLAlarmLogOwner PLAlarmLogOwner::current()
{
    return {PLAppStorage::sharedInstance().readUserId(), &PLChannelInfoManger::sharedInstance()};
}

// ---- start-up -----------------------------------------------------------------------------------

int32_t PLSDK::init()
{
    appLog().info("PLSDK init start");
    // Set before VOLDEX_Init so that the lines the SDK writes while starting reach the log too.
    VOLDEX_SetLogCallBack(sdkLogLine);
    // The LAN search's log lives beside the application's, never in the folder the program was
    // started from.
    const QString logs = TOBRLogger::logFolder();
    // mkpath also succeeds when the folder already exists. encodeName turns the path into the
    // bytes the file system expects.
    if (QDir().mkpath(logs)) {
        Discovery_SetLogPath(QFile::encodeName(logs + QStringLiteral("/common.log")).constData());
    } else {
        appLog().error("no log folder {}: the LAN search's log is off", logs.toStdString());
        Discovery_SetLogPath("/dev/null");
    }
    // Returns 0 on success and the SDK's error code otherwise, like the two callback registrations
    // below.
    const int32_t code = VOLDEX_Init() == 1 ? kSdkNoError : lastError();
    appLog().info("PLSDK init end: {}", code);
    return code;
}

int32_t PLSDK::setExceptionCB(VOLDEX_EXCEPTION_CB callback)
{
    appLog().info("PLSDK setExceptionCB start");
    const int32_t code = VOLDEX_SetExceptionCallBack(0, nullptr, callback, nullptr) == 1 ? kSdkNoError : lastError();
    appLog().info("PLSDK setExceptionCB end: {}", code);
    return code;
}

int32_t PLSDK::setAlarmMessCB(VOLDEX_ALARM_MESS_CB callback)
{
    appLog().info("PLSDK setAlarmMessCB start");
    const int32_t code = VOLDEX_SetAlarmMessCallBack(callback) == 1 ? kSdkNoError : lastError();
    appLog().info("PLSDK setAlarmMessCB end: {}", code);
    return code;
}

// ---- logins and device-level operations ---------------------------------------------------------

void PLSDK::localLogin(PLDeviceInfoBean *device)
{
    appLog().info("PLSDK localLogin start: {}", describeDevice(device));
    if (!device) {
        return;
    }
    // Holding the shared pointer keeps the record valid while the login blocks, even if the device
    // gets another one.
    const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo();
    tagVOLDEXDeviceInfo result{};
    // Starts as failed, so a device without a local record skips the SDK call and still goes
    // through finishLogin, which marks it offline.
    int32_t userId = kFailedHandle;
    if (local) {
        // Named arrays, because the SDK is given bare pointers into them that must stay valid
        // until the login returns.
        const QByteArray ip = local->ip().toUtf8();
        const QByteArray user = local->deviceUserName().toUtf8();
        const QByteArray password = local->password().toUtf8();
        userId = VOLDEX_Login(ip.constData(), static_cast<uint16_t>(local->port() & 0xFFFF), user.constData(),
                              password.constData(), &result);
    }
    finishLogin(*device, userId, result, "localLogin");
}

void PLSDK::cloudLogin(PLDeviceInfoBean *device, const QString &cloudUsername, const QString &cloudPassword)
{
    appLog().info("PLSDK cloudLogin start: {} account {} password ******", describeDevice(device),
                  cloudUsername.toStdString());
    if (!device) {
        return;
    }
    device->setLastErrorCode(kSdkNoError);
    tagVOLDEXDeviceInfo result{};
    tagVOLDEXCloudLoginInfo request{};
    putSdkText(request.szUserName, cloudUsername);
    putSdkText(request.szPassword, cloudPassword);
    const std::shared_ptr<const PLCloudDeviceInfoBean> cloud = device->cloudDeviceInfo();
    // Without a cloud record the request goes out with an empty device name and the outcome is
    // left to the SDK.
    putSdkText(request.szDevName, cloud ? cloud->deviceVdName : QString());
    request.ulTunnelWait = kCloudTunnelWaitSeconds;
    const QByteArray host = PLPublicUtil::hostName().toUtf8();
    // Unlike most calls here, this one and VOLDEX_SetCloudStunServer answer 0 for success. A
    // refusal is only logged and the login is still tried.
    if (VOLDEX_SetCloudServerURL(host.constData()) != 0) {
        appLog().warn("PLSDK cloudLogin: the SDK refused the cloud host {}", host.constData());
    }
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    // The temporary text lives until the end of this statement, so the pointer is good only during
    // the call.
    VOLDEX_SetCloudCaFile(storage.readCloudCaFile().toUtf8().constData());
    const QString stun = storage.readCloudStunServer();
    if (!stun.isEmpty()) {
        // Splits at the last colon: "host:3478" gives host and port 3478. A text with no colon, or
        // with one only at the start, is used whole with port 0, and a port that is not a number
        // also becomes 0.
        const qsizetype colon = stun.lastIndexOf(QLatin1Char(':'));
        const QByteArray stunHost = (colon > 0 ? stun.left(colon) : stun).toUtf8();
        const uint16_t stunPort = colon > 0 ? static_cast<uint16_t>(stun.mid(colon + 1).toUShort()) : 0;
        if (VOLDEX_SetCloudStunServer(stunHost.constData(), stunPort) != 0) {
            appLog().warn("PLSDK cloudLogin: the SDK refused the STUN server {}", stun.toStdString());
        }
    }
    const int32_t userId = VOLDEX_LoginCloudDevice(&request, &result);
    std::memset(request.szPassword, 0, sizeof request.szPassword);
    finishLogin(*device, userId, result, "cloudLogin");
}

// Writes only lastErrorCode. The record keeps its user id, so marking the device as offline is
// left to the caller.
void PLSDK::logout(PLDeviceInfoBean *device)
{
    appLog().info("PLSDK logout start: {}", describeDevice(device));
    recordDeviceOutcome(device, VOLDEX_Logout(sdkUser(device)) == 1, "logout");
}

void PLSDK::upgradeCloudDevice(PLDeviceInfoBean *device)
{
    appLog().info("PLSDK upgradeCloudDevice start: {}", describeDevice(device));
    recordDeviceOutcome(device, VOLDEX_UpgradeDevice(sdkUser(device)) == 1, "upgradeCloudDevice");
}

void PLSDK::setNetworkDiagnosisWithDeviceInfo(PLDeviceInfoBean *device, int32_t packetSize, int32_t packetNum,
                                              int32_t duration, const QString &urlString)
{
    appLog().info("PLSDK setNetworkDiagnosis start: {} size {} num {} duration {} url {}", describeDevice(device),
                  packetSize, packetNum, duration, urlString.toStdString());
    tagVOLDEXNetworkDiag diag{};
    diag.ulPacketSize = static_cast<uint32_t>(packetSize);
    diag.ulPacketNum = static_cast<uint32_t>(packetNum);
    diag.ulDuration = static_cast<uint32_t>(duration);
    putSdkText(diag.szUrl, urlString);
    recordDeviceOutcome(device, VOLDEX_SetNetworkDiagnosis(sdkUser(device), &diag) == 1, "setNetworkDiagnosis");
}

// For a cloud device, another device type or no device this returns without a call and leaves
// lastErrorCode as it was.
void PLSDK::bindAlarmEventWithDevice(PLDeviceInfoBean *device)
{
    if (!onlyLocalRecorder(device)) {
        return;
    }
    appLog().info("PLSDK bindAlarmEvent start: {}", describeDevice(device));
    recordDeviceOutcome(device, VOLDEX_BindAlarmEvent(device->userId()) == 1, "bindAlarmEvent");
}

void PLSDK::unbindAlarmEventWithDevice(PLDeviceInfoBean *device)
{
    if (!onlyLocalRecorder(device)) {
        return;
    }
    appLog().info("PLSDK unbindAlarmEvent start: {}", describeDevice(device));
    recordDeviceOutcome(device, VOLDEX_UnbindAlarmEvent(device->userId()) == 1, "unbindAlarmEvent");
}

void PLSDK::queryChannerList(std::vector<std::shared_ptr<PLChannelInfoBean>> &list, PLDeviceInfoBean *device)
{
    appLog().info("PLSDK queryChannerList start: {}", describeDevice(device));
    tagVOLDEXVideoChlList rows{};
    const bool ok = VOLDEX_QueryVideoChlDetailList(sdkUser(device), &rows) == 1;
    if (ok && device) {
        // Read once, so that all channels of this answer carry the same device id.
        const QString deviceId = device->deviceId();
        // Channels are appended, so entries already in the caller's list stay. The pointer is
        // tested as well as the count, because a count without an array must not be followed.
        for (uint32_t i = 0; rows.pstChannels != nullptr && i < rows.ulChannelCnt; ++i) {
            auto channel = std::make_shared<PLChannelInfoBean>();
            fillChannelDetail(*channel->channelDetailInfo(), rows.pstChannels[i]);
            channel->setDeviceId(deviceId);
            // A new channel starts with the stream types and link mode chosen for its device;
            // startLive and queryFindDataList read them from here.
            const std::shared_ptr<PLPreviewInfoBean> preview = channel->previewInfoBean();
            preview->setLiveStreamType(device->liveStreamType());
            preview->setRecordingStreamType(device->recordingStreamType());
            preview->setLinkMode(device->linkMode());
            list.push_back(std::move(channel));
        }
    }
    // The SDK hands the array over to the caller, and it comes from the C allocator, so free and
    // not delete releases it. This happens after the last row was read, and also when the query
    // failed but left rows.
    if (rows.ulChannelCnt > 0) {
        std::free(rows.pstChannels);
    }
    appLog().info("PLSDK queryChannerList: {} rows", ok ? rows.ulChannelCnt : 0);
    recordDeviceOutcome(device, ok, "queryChannerList");
}

// ---- live view ----------------------------------------------------------------------------------

int32_t PLSDK::startLive(PLChannelInfoBean *channel, PLDeviceInfoBean *device, VOLDEX_DECODE_VIDEO_CB videoCallBack,
                         VOLDEX_PARSE_VIDEO_CB recordingCallBack, VOLDEX_DECODE_AUDIO_CB audioCallBack,
                         VOLDEX_SOURCE_DATA_CB realDataCallBack)
{
    // A start runs in fixed steps: reset the preview state, refuse an offline device, ask the SDK,
    // try once more with the balanced stream if the fluent one was refused, then store the handle
    // and register the callbacks. A failure at any step returns -1 with the reason in the preview
    // record.
    const std::shared_ptr<PLPreviewInfoBean> preview = previewOf(channel, "startLive");
    if (!preview) {
        return kFailedHandle;
    }
    appLog().info("PLSDK startLive start: channel {} {}", channelIndexOf(*channel), describeDevice(device));
    tagVOLDEXPreviewInfo request{};
    request.ulChannel = channelIndexOf(*channel);
    request.ulStreamType = static_cast<uint32_t>(preview->liveStreamType());
    // Reset before the offline check, so a refused start does not leave the values of an earlier
    // stream behind.
    preview->setLoadingTimeOutCnt(0);
    preview->setLiveStreamTypePlaying(0);
    if (!device || !device->isDeviceOnLine()) {
        // One cause, one message: the pane shows why the device is offline (its login's failure,
        // such as a refused connection) when that is known.
        const int32_t cause =
            device && device->loginErrorCode() != kSdkNoError ? device->loginErrorCode() : kDeviceOfflineCode;
        preview->setLastErrorCode(cause);
        appLog().info("PLSDK startLive end: device offline, lastErrorCode {}", cause);
        return kFailedHandle;
    }
    request.ulLinkMode = static_cast<uint32_t>(preview->linkMode());
    request.ulStartDelayMs = startDelayMs(*device);
    request.ulPacketQueue = kPacketQueueLength;

    // The request carries the raw-data callback from the start; the other callbacks need the
    // handle and are registered after success.
    int32_t handle = VOLDEX_RealPlay(device->userId(), &request, realDataCallBack, 0);
    int32_t code = handle == kFailedHandle ? lastError() : kSdkNoError;
    // The second attempt needs all of this: the fluent type was asked for, the device is still
    // online after the blocking call, and the error may have to do with the stream type. A
    // timeout, for example, fails at once, since another type would only time out again.
    if (handle == kFailedHandle && request.ulStreamType == static_cast<uint32_t>(kFluentStreamType) &&
        device->isDeviceOnLine() && !saysNothingOfTheStreamType(code)) {
        appLog().info("PLSDK startLive: stream type 3 refused ({}), trying 2", code);
        request.ulStreamType = static_cast<uint32_t>(kBalancedStreamType);
        showFallbackToast();
        // Reuses the request with only the stream type changed. There is no third attempt, and the
        // code of this one replaces the first.
        handle = VOLDEX_RealPlay(device->userId(), &request, realDataCallBack, 0);
        code = handle == kFailedHandle ? lastError() : kSdkNoError;
    }
    if (handle == kFailedHandle) {
        // A session the device no longer knows, or one the SDK has given up, is the device's loss:
        // the device states tell the pane of it and of the new login, not the pane's own code.
        preview->setLastErrorCode(code == kUnknownUserCode ? kSdkNoError : code);
        appLog().info("PLSDK startLive end: failed {}, lastErrorCode {}", code, preview->lastErrorCode());
        return kFailedHandle;
    }
    // The type that really runs, which can differ from the one asked for: after a fallback this is
    // 2 while liveStreamType stays 3, so the next start tries 3 again.
    preview->setLiveStreamTypePlaying(static_cast<int32_t>(request.ulStreamType));
    preview->setLastErrorCode(kSdkNoError);
    // Stored before the registrations below, because the stream callbacks read streamHandle on
    // player threads.
    preview->setStreamHandle(handle);
    VOLDEX_SetDecodeVideoMediaDataCallBack(handle, videoCallBack, 0);
    VOLDEX_SetParseVideoDataCallBack(handle, recordingCallBack, 0);
    VOLDEX_SetDecodeAudioMediaDataCallBack(handle, audioCallBack, 0);
    VOLDEX_SetSourceMediaDataCallBack(handle, realDataCallBack, 0);
    appLog().info("PLSDK startLive end: handle {} stream type {}", handle, request.ulStreamType);
    return handle;
}

// Marks the channel as stopped before asking the SDK, so the record says so even when the stop
// fails. streamHandle keeps its old number; a type of 0 in liveStreamTypePlaying is what shows
// that nothing plays.
void PLSDK::stopLive(PLChannelInfoBean *channel)
{
    const std::shared_ptr<PLPreviewInfoBean> preview = previewOf(channel, "stopLive");
    if (!preview) {
        return;
    }
    const int32_t handle = preview->streamHandle();
    appLog().info("PLSDK stopLive start: handle {}", handle);
    preview->setLiveStreamTypePlaying(0);
    preview->setLastErrorCode(kSdkNoError);
    if (VOLDEX_StopRealPlay(handle) != 1) {
        appLog().info("PLSDK stopLive end: failed {}", lastError());
        return;
    }
    appLog().info("PLSDK stopLive end: stopped");
}

// Stops one particular stream, which need not be the channel's current one. If the channel has
// moved on from handle 5 to handle 8, stopping 5 must not mark stream 8 as stopped, so the preview
// record is touched only when the handles match.
void PLSDK::stopLive(PLChannelInfoBean *channel, int32_t handle)
{
    const std::shared_ptr<PLPreviewInfoBean> preview = previewOf(channel, "stopLive");
    if (!preview) {
        return;
    }
    if (preview->streamHandle() == handle) {
        stopLive(channel);
        return;
    }
    appLog().info("PLSDK stopLive start: handle {} (the channel plays {})", handle, preview->streamHandle());
    if (VOLDEX_StopRealPlay(handle) != 1) {
        appLog().info("PLSDK stopLive end: failed {}", lastError());
        return;
    }
    appLog().info("PLSDK stopLive end: stopped");
}

// Gives an empty text when the SDK has no diagnosis for the handle.
QString PLSDK::queryStreamDiagnosisWithDevice(int32_t liveHandle)
{
    tagVOLDEXStreamDiag diag{};
    if (VOLDEX_GetStreamDiagnosis(liveHandle, &diag) != 1) {
        return QStringLiteral("");
    }
    return streamDiagnosisText(diag);
}

// The lambda refers to these parameters by reference, which is fine because streamSetting runs it
// before returning, and only if videoCfg is not null.
bool PLSDK::getStreamCapWithDev(PLDeviceInfoBean *device, int32_t channel, int32_t *videoCfg)
{
    return streamSetting(device, videoCfg, "getStreamCap", [&] {
        return VOLDEX_GetStreamCap(sdkUser(device), static_cast<uint32_t>(channel), videoCfg);
    });
}

bool PLSDK::getStreamCfgWithDev(PLDeviceInfoBean *device, int32_t channel, tagVOLDEXVideoCfg *videoCfg)
{
    return streamSetting(device, videoCfg, "getStreamCfg", [&] {
        return VOLDEX_GetStreamCfg(sdkUser(device), static_cast<uint32_t>(channel), videoCfg);
    });
}

bool PLSDK::setStreamCfgWithDev(PLDeviceInfoBean *device, int32_t channel, const tagVOLDEXVideoCfg *videoCfg)
{
    return streamSetting(device, videoCfg, "setStreamCfg", [&] {
        return VOLDEX_SetStreamCfg(sdkUser(device), static_cast<uint32_t>(channel), videoCfg);
    });
}

void PLSDK::ptzControl(PLChannelInfoBean *channel, PLDeviceInfoBean *device, int32_t command, int32_t option,
                       int32_t speed)
{
    // Without a channel the command still goes out, addressed to channel 0, and its outcome is
    // shown and logged but not recorded.
    const uint32_t index = channel ? channelIndexOf(*channel) : 0;
    appLog().info("PLSDK ptzControl start: channel {} command {:#x} option {} speed {} {}", index, command, option,
                  speed, describeDevice(device));
    const bool ok = VOLDEX_PTZControl(sdkUser(device), index, static_cast<uint32_t>(command),
                                      static_cast<uint32_t>(option), static_cast<uint32_t>(speed)) == 1;
    // The shared pointer returned here lives until the end of the statement, so the bare pointer
    // is valid throughout the call.
    recordPtzOutcome(channel ? channel->previewInfoBean().get() : nullptr, ok, "ptzControl");
}

void PLSDK::ptzPreset(PLChannelInfoBean *channel, PLDeviceInfoBean *device, int32_t presetIndex)
{
    const uint32_t index = channel ? channelIndexOf(*channel) : 0;
    appLog().info("PLSDK ptzPreset start: channel {} preset {} {}", index, presetIndex, describeDevice(device));
    // Only moves the camera to a stored preset; nothing here sets or clears one.
    const bool ok = VOLDEX_PTZPreset(sdkUser(device), index, kPresetGoTo, static_cast<uint32_t>(presetIndex)) == 1;
    recordPtzOutcome(channel ? channel->previewInfoBean().get() : nullptr, ok, "ptzPreset");
}

// ---- recordings and playback --------------------------------------------------------------------

void PLSDK::queryFindDataList(std::vector<std::shared_ptr<PLFindData>> &list, PLChannelInfoBean *channel,
                              PLDeviceInfoBean *device, tagVOLDEXTime startTime, tagVOLDEXTime stopTime)
{
    // Searches with the channel's recording stream type, reads the first result to see whether
    // there is anything, and falls back once to the balanced stream. Results are appended to the
    // list, so a caller wanting only new ones has to pass it empty.
    const std::shared_ptr<PLPreviewInfoBean> preview = previewOf(channel, "queryFindDataList");
    if (!preview) {
        return;
    }
    appLog().info("PLSDK queryFindDataList start: channel {} {} to {} {}", channelIndexOf(*channel),
                  timeText(startTime), timeText(stopTime), describeDevice(device));
    int32_t streamType = preview->recordingStreamType();
    bool fellBack = false;
    int32_t search = kFailedHandle;
    tagVOLDEXFindData found{};
    int32_t read = 0;
    // Runs at most twice: fellBack and the changed stream type both end the loop after the second
    // search.
    for (;;) {
        tagVOLDEXFindCond cond{};
        cond.ulChannel = channelIndexOf(*channel);
        cond.ulRecordType = kRecordTypeAny;
        cond.stBeginTime = startTime;
        cond.stEndTime = stopTime;
        cond.ulStreamType = static_cast<uint32_t>(streamType);
        search = VOLDEX_FindFile(sdkUser(device), &cond);
        if (search == kFailedHandle) {
            preview->setLastErrorCode(lastError());
            appLog().info("PLSDK queryFindDataList end: search failed, lastErrorCode {}", preview->lastErrorCode());
            return;
        }
        preview->setLastErrorCode(kSdkNoError);
        // Cleared before reading, so a read that writes nothing leaves zeros for the test below
        // instead of an earlier result.
        found = tagVOLDEXFindData{};
        read = VOLDEX_FindNextFile(search, &found);
        // Decided by the content and not by the answer of the call: a result with type 0 and both
        // times empty counts as nothing, even if the SDK reported success.
        const bool nothing = found.ucFileType == 0 && PLPublicUtil::isEmptyTimeStruct(found.stBeginTime) &&
                             PLPublicUtil::isEmptyTimeStruct(found.stEndTime);
        if (!(nothing && streamType == kFluentStreamType && !fellBack)) {
            break;
        }
        // The fluent stream found nothing: once more as the balanced stream. The SDK keeps the
        // first search until the device logs out.
        appLog().info("PLSDK queryFindDataList: stream type 3 found nothing, trying 2");
        showFallbackToast();
        streamType = kBalancedStreamType;
        fellBack = true;
    }
    // startPlayBack asks for this type. After a fallback it is 2, so playback uses the stream in
    // which the recordings were found.
    preview->setRecordingStreamTypePlaying(streamType);
    preview->setLastErrorCode(kSdkNoError);
    // Holds for the search that ended the loop. A failed first read means an empty result, and its
    // reason goes into lastErrorCode.
    if (read != 1) {
        preview->setLastErrorCode(lastError());
        appLog().info("PLSDK queryFindDataList end: nothing found, lastErrorCode {}", preview->lastErrorCode());
        return;
    }
    size_t count = 0;
    // The first result is already in found, so it is stored before the next one is read; a plain
    // while loop would lose it.
    do {
        auto data = std::make_shared<PLFindData>();
        data->fileName = sdkFieldText(found.szFileName);
        data->startTime = found.stBeginTime;
        data->stopTime = found.stEndTime;
        data->fileType = found.ucFileType;
        list.push_back(std::move(data));
        ++count;
    } while (VOLDEX_FindNextFile(search, &found) == 1);
    appLog().info("PLSDK queryFindDataList end: {} recordings", count);
}

int32_t PLSDK::startPlayBack(PLChannelInfoBean *channel, PLDeviceInfoBean *device, tagVOLDEXTime startTime,
                             tagVOLDEXTime stopTime, VOLDEX_DECODE_VIDEO_CB videoCallBack,
                             VOLDEX_DECODE_AUDIO_CB audioCallBack, VOLDEX_PARSE_VIDEO_CB recordingCallBack,
                             VOLDEX_SOURCE_DATA_CB realDataCallBack)
{
    // Expects queryFindDataList to have run for this channel, since recordingStreamTypePlaying is
    // 0 until a search sets it. A failure comes back as kNoPlaybackHandle with the reason in the
    // preview record.
    const std::shared_ptr<PLPreviewInfoBean> preview = previewOf(channel, "startPlayBack");
    if (!preview) {
        return kNoPlaybackHandle;
    }
    appLog().info("PLSDK startPlayBack start: channel {} {} to {} {}", channelIndexOf(*channel), timeText(startTime),
                  timeText(stopTime), describeDevice(device));
    tagVOLDEXPlayBackCond cond{};
    cond.stBeginTime = startTime;
    cond.stEndTime = stopTime;
    cond.ulChannel = channelIndexOf(*channel);
    cond.ulStreamType = static_cast<uint32_t>(preview->recordingStreamTypePlaying());
    cond.ulStartDelayMs = device ? startDelayMs(*device) : kStartDelayMs;
    cond.ulPacketQueue = kPacketQueueLength;
    const int32_t handle = VOLDEX_PlayBackByTime(sdkUser(device), &cond);
    if (handle == kFailedHandle) {
        preview->setLastErrorCode(lastError());
        appLog().info("PLSDK startPlayBack end: failed, lastErrorCode {}", preview->lastErrorCode());
        return kNoPlaybackHandle;
    }
    preview->setLastErrorCode(kSdkNoError);
    // A failed registration does not end the playback: the handle is still returned, and
    // lastErrorCode tells of the last registration that failed.
    if (VOLDEX_SetPlayBackDecodeVideoMediaDataCallBack(handle, videoCallBack, 0) != 1) {
        preview->setLastErrorCode(lastError());
    }
    if (VOLDEX_SetPlayBackParseVideoDataCallBack(handle, recordingCallBack, 0) != 1) {
        preview->setLastErrorCode(lastError());
    }
    if (VOLDEX_SetPlayBackDecodeAudioMediaDataCallBack(handle, audioCallBack, 0) != 1) {
        preview->setLastErrorCode(lastError());
    }
    // The SDK's raw-data registration knows live handles only: this one has no effect.
    VOLDEX_SetSourceMediaDataCallBack(handle, realDataCallBack, 0);
    appLog().info("PLSDK startPlayBack end: handle {} lastErrorCode {}", handle, preview->lastErrorCode());
    return handle;
}

int32_t PLSDK::playbackControl(int32_t handle, int32_t command, int64_t offset, int64_t speed,
                               const tagVOLDEXTime *time)
{
    appLog().info("PLSDK playbackControl start: handle {} command {}", handle, command);
    const void *in = nullptr;
    uint32_t inLength = 0;
    void *out = nullptr;
    uint32_t outLength = 0;
    tagVOLDEXTime progress{};
    uint32_t currentSpeed = 0;
    // Each command uses an input buffer, an output buffer or neither. Progress and speed read here
    // stay in local variables, since only the code is returned; playbackControl_GetProgess hands
    // the progress back.
    switch (command) {
    case VOLDEX_PLAYBACK_START:
        in = &offset;
        inLength = sizeof offset;
        break;
    case VOLDEX_PLAYBACK_GET_PROGRESS:
        out = &progress;
        outLength = sizeof progress;
        break;
    case VOLDEX_PLAYBACK_SET_PROGRESS:
        in = time;
        // A null time goes out as an empty buffer, and the SDK's answer decides the result.
        inLength = time ? sizeof *time : 0;
        break;
    case VOLDEX_PLAYBACK_GET_SPEED:
        out = &currentSpeed;
        outLength = sizeof currentSpeed;
        break;
    case VOLDEX_PLAYBACK_SET_SPEED:
        in = &speed;
        inLength = sizeof speed;
        break;
    default: // pause, resume and anything else: no buffers
        break;
    }
    // The length pointer goes along only with an output buffer, so commands without a result pass
    // null for both.
    const int32_t code = VOLDEX_PlayBackControl(handle, static_cast<uint32_t>(command), in, inLength, out,
                                                out ? &outLength : nullptr) == 1
                             ? kSdkNoError
                             : lastError();
    appLog().info("PLSDK playbackControl end: {}", code);
    return code;
}

namespace {
// One command without a result to hand back: logged either way.
void logPlaybackCommand(const char *what, int32_t handle, bool ok)
{
    // The command has already run when its result arrives here as an argument, so lastError still
    // belongs to it.
    if (ok) {
        appLog().info("PLSDK {} handle {}: done", what, handle);
    } else {
        appLog().info("PLSDK {} handle {}: failed {}", what, handle, lastError());
    }
}
} // namespace

void PLSDK::playbackControl_Start(int32_t handle)
{
    const int32_t offset = 0;
    logPlaybackCommand(
        "playbackControl_Start", handle,
        VOLDEX_PlayBackControl(handle, VOLDEX_PLAYBACK_START, &offset, sizeof offset, nullptr, nullptr) == 1);
}

// Failure shows only in the log; a caller that needs the code uses playbackControl with the pause
// command.
void PLSDK::playbackControl_Pause(int32_t handle)
{
    logPlaybackCommand("playbackControl_Pause", handle,
                       VOLDEX_PlayBackControl(handle, VOLDEX_PLAYBACK_PAUSE, nullptr, 0, nullptr, nullptr) == 1);
}

void PLSDK::playbackControl_Resume(int32_t handle)
{
    logPlaybackCommand("playbackControl_Resume", handle,
                       VOLDEX_PlayBackControl(handle, VOLDEX_PLAYBACK_RESUME, nullptr, 0, nullptr, nullptr) == 1);
}

// Returns the playing position and reports through compBlock whether it could be read, so a caller
// can tell a failure from a position. The block runs before this method returns, on the same
// thread, and may be empty.
tagVOLDEXTime PLSDK::playbackControl_GetProgess(int32_t handle, const std::function<void(bool)> &compBlock)
{
    tagVOLDEXTime progress{};
    uint32_t length = sizeof progress;
    const bool ok = VOLDEX_PlayBackControl(handle, VOLDEX_PLAYBACK_GET_PROGRESS, nullptr, 0, &progress, &length) == 1;
    logPlaybackCommand("playbackControl_GetProgess", handle, ok);
    // Anything the SDK wrote before failing is dropped, so a failure always returns a zeroed time.
    if (!ok) {
        progress = tagVOLDEXTime{};
    }
    if (compBlock) {
        compBlock(ok);
    }
    return progress;
}

bool PLSDK::playbackControl_SetProgress(int32_t handle, const tagVOLDEXTime *time)
{
    const bool ok = VOLDEX_PlayBackControl(handle, VOLDEX_PLAYBACK_SET_PROGRESS, time, time ? sizeof *time : 0, nullptr,
                                           nullptr) == 1;
    logPlaybackCommand("playbackControl_SetProgress", handle, ok);
    return ok;
}

// speed and len are this method's own copies and serve as the answer buffer, so the caller's
// variables do not change; the speed read appears only in the log.
void PLSDK::playbackControl_GetSpeed(int32_t handle, int64_t speed, uint32_t len)
{
    const bool ok = VOLDEX_PlayBackControl(handle, VOLDEX_PLAYBACK_GET_SPEED, nullptr, 0, &speed, &len) == 1;
    logPlaybackCommand("playbackControl_GetSpeed", handle, ok);
    if (ok) {
        // Only the low 32 bits are shown, the same width that playbackControl uses for a speed.
        appLog().info("PLSDK playbackControl_GetSpeed handle {}: speed {}", handle, static_cast<uint32_t>(speed));
    }
}

void PLSDK::playbackControl_SetSpeed(int32_t handle, int64_t speed)
{
    logPlaybackCommand(
        "playbackControl_SetSpeed", handle,
        VOLDEX_PlayBackControl(handle, VOLDEX_PLAYBACK_SET_SPEED, &speed, sizeof speed, nullptr, nullptr) == 1);
}

// Ends the playback through its own SDK call instead of a control command, and is the counterpart
// of startPlayBack.
bool PLSDK::playbackControl_Stop(int32_t handle)
{
    const bool ok = VOLDEX_StopPlayBack(handle) == 1;
    logPlaybackCommand("playbackControl_Stop", handle, ok);
    return ok;
}

// ---- alarm logs ---------------------------------------------------------------------------------

void PLSDK::queryAlarmEventListWithDevice(PLDeviceInfoBean *device, int32_t startTimestamp,
                                          std::vector<PLAlarmEventBean> &alarmEventList, const PLAlarmLogOwner &owner)
{
    // Cloud recorders are included here, unlike in the alarm binding. For other devices the list
    // stays as it is.
    if (!device || device->DVRType() != PLDeviceInfoBean::kRecorderType) {
        return;
    }
    // 32-bit arithmetic that wraps instead of overflowing.
    const auto begin =
        static_cast<int32_t>(static_cast<uint32_t>(startTimestamp) - static_cast<uint32_t>(kAlarmLogWindowSeconds));
    // The window widens the range at both ends: if it were 60 seconds, a start of 1000 and a
    // current time of 5000 would ask for 940 to 5060. Entries from before startTimestamp can
    // therefore be in the result.
    const auto end = static_cast<int32_t>(static_cast<uint32_t>(SystemEnvironment::now().toSecsSinceEpoch()) +
                                          static_cast<uint32_t>(kAlarmLogWindowSeconds));
    const tagVOLDEXTime beginTime = PLPublicUtil::getTimeStructWithTimestamp(begin);
    const tagVOLDEXTime endTime = PLPublicUtil::getTimeStructWithTimestamp(end);
    // A condition holds one main type, so alarms and exceptions take two queries. The list gets
    // all alarms first and then the exceptions, not one order by time.
    queryAlarmEventListWithDevice(device, beginTime, endTime, alarmEventList, PLAlarmEventBean::kMainTypeAlarm, owner);
    queryAlarmEventListWithDevice(device, beginTime, endTime, alarmEventList, PLAlarmEventBean::kMainTypeException,
                                  owner);
}

void PLSDK::queryAlarmEventListWithDevice(PLDeviceInfoBean *device, const tagVOLDEXTime &startTime,
                                          const tagVOLDEXTime &endTime, std::vector<PLAlarmEventBean> &alarmEventList,
                                          int32_t mainType, const PLAlarmLogOwner &owner)
{
    appLog().info("PLSDK queryAlarmEventList start: main type {} {} to {} {}", mainType, timeText(startTime),
                  timeText(endTime), describeDevice(device));
    // Read once before paging, so every entry of the query gets the same device id and name, even
    // if the device is renamed meanwhile.
    const QString deviceId = device ? device->deviceId() : QString();
    const QString deviceName = device ? device->getDeviceName() : QString();
    std::vector<tagVOLDEXAlarmLogInfo> page(kAlarmLogPageSize);
    uint32_t read = 0;
    // Pages count from 1. The upper limit ends the query even if the recorder keeps answering with
    // full pages.
    for (uint32_t number = 1; number <= kAlarmLogMaxPages; ++number) {
        tagVOLDEXAlarmLogCond cond{};
        cond.ulMainType = static_cast<uint32_t>(mainType);
        cond.ulSubType = kAlarmLogSubTypeAll;
        cond.stBeginTime = startTime;
        cond.stEndTime = endTime;
        uint32_t paging[2] = {kAlarmLogPageSize, number};
        uint32_t answer[2] = {0, 0}; // entries written, entries matching on the recorder
        // The one buffer serves all pages, so it is cleared to keep entries of the previous page
        // from showing through.
        std::fill(page.begin(), page.end(), tagVOLDEXAlarmLogInfo{});
        // A failed page ends the query, but the entries of earlier pages stay in the list, and the
        // failure is only logged.
        if (VOLDEX_FindAlarmLog(sdkUser(device), &cond, paging, answer, page.data()) != 1) {
            appLog().info("PLSDK queryAlarmEventList: page {} failed {}", number, lastError());
            break;
        }
        // The count comes from the SDK; limiting it to the page size keeps the loop inside the
        // buffer.
        const uint32_t written = std::min(answer[0], kAlarmLogPageSize);
        for (uint32_t i = 0; i < written; ++i) {
            PLAlarmEventBean event = alarmEventFromLogEntry(page[i]);
            event.uid = owner.uid;
            event.deviceId = deviceId;
            event.deviceName = deviceName;
            // The log entry carries only a channel index, so the name is looked up in the owner's
            // channel list. Without a list, or for a channel not found there, the name is empty
            // and the entry is still kept.
            const std::shared_ptr<PLChannelInfoBean> channel =
                owner.channels ? owner.channels->channelInfoWithDeviceId(deviceId, event.channelIndex) : nullptr;
            const std::shared_ptr<PLChannelDetailInfoBean> detail = channel ? channel->channelDetailInfo() : nullptr;
            event.channelName = detail ? detail->channelName() : QStringLiteral("");
            alarmEventList.push_back(std::move(event));
        }
        // If a page held 100 entries, 250 matches would end on the short third page, and 200
        // matches right after the second, without a request for an empty third.
        read += written;
        // A short page, or everything the recorder counts, ends the query.
        if (written < kAlarmLogPageSize || read >= answer[1]) {
            break;
        }
    }
    appLog().info("PLSDK queryAlarmEventList end: main type {}, {} entries", mainType, read);
}
