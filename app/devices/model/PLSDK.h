#pragma once
// The application's only way into the device SDK. Class operations without state: each reads the
// records it is given, fills a zero-initialised SDK request record, makes the SDK call (a few make a
// short fixed sequence) and writes the outcome back into the same records: an SDK handle, the
// stream type really started, and `lastErrorCode` (0 for success, else VOLDEX_GetLastError read
// right after the failing call). Failures are recorded codes, never exceptions; each call logs its
// entry and its outcome (never a password or digest).
//
// Every operation blocks on the calling thread for its SDK calls (a login can take many seconds):
// the device manager and the live and playback models call it from worker threads; PTZ and presets
// are called from screen handlers. A missing device record is never read: its SDK user is 0, which
// the SDK refuses as unknown (104); live start answers 103 for it.

#include "devices/model/PLAlarmEventBean.h"
#include "devices/model/PLFindData.h"

#include "foundation/PLSDKTypes.h"
#include "foundation/PLStreamType.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PLChannelInfoBean;
class PLChannelInfoManger;
class PLDeviceInfoBean;

// What names the events an alarm-log query makes: the owner key (the signed-in account's uid, or
// "DefaultUID") and the channel registry that gives their channel names.
struct PLAlarmLogOwner {
    QString uid;
    const PLChannelInfoManger *channels = nullptr;

    // readUserId of the shared settings and the shared channel registry.
    static PLAlarmLogOwner current();
};

struct PLSDK {
    // Live and playback requests.
    static constexpr int32_t kNoPlaybackHandle = -1; // what a failed playback start returns
    static constexpr uint32_t kStartDelayMs = 300;
    static constexpr uint32_t kCloudStartDelayMs = 1500;
    static constexpr uint32_t kPacketQueueLength = 500;
    static constexpr int32_t kFluentStreamType = PLStreamType::kFluent;
    static constexpr int32_t kBalancedStreamType = PLStreamType::kBalanced; // the one fall-back from the fluent stream
    // Cloud logins wait this long for a tunnel.
    static constexpr uint32_t kCloudTunnelWaitSeconds = 15;
    // Recording searches ask for every recording type.
    static constexpr uint32_t kRecordTypeAny = 10;
    // Alarm-log queries: every sub type, pages of 50 entries, at most 20 pages per main type and
    // query (a day of a busy recorder), from one day before the start to one day after now.
    static constexpr uint32_t kAlarmLogSubTypeAll = 257;
    static constexpr uint32_t kAlarmLogPageSize = 50;
    static constexpr uint32_t kAlarmLogMaxPages = 20;
    static constexpr int32_t kAlarmLogWindowSeconds = 86400;
    // Network diagnosis: the URL field holds at most 255 bytes and its terminator.
    static constexpr size_t kDiagnosisUrlMaxBytes = VOLDEX_DIAG_URL_LEN - 1;
    // Codes the bridge sets itself.
    static constexpr int32_t kDeviceOfflineCode = 103;     // live start without an online device (cause unknown)
    static constexpr int32_t kNoAreaCode = 5;              // stream capability or configuration without an area
    static constexpr int32_t kLoginFailedWithoutCode = -1; // the SDK failed a login with last error 0
    static constexpr int32_t kUnknownUserCode = 104;       // the SDK's answer for an unknown user
    // The toast of the stream-type fall-back (a localisation key).
    static constexpr const char *kStreamFallbackText = "当前设备不支持该模式，正在尝试为您切换到均衡模式...";

    // Start-up: VOLDEX_Init and the SDK's two callbacks (keep-alive losses and the like, alarms that
    // came in); 0 on success, else the last error.
    static int32_t init();
    static int32_t setExceptionCB(VOLDEX_EXCEPTION_CB callback);
    static int32_t setAlarmMessCB(VOLDEX_ALARM_MESS_CB callback);

    // Logins write userId (the SDK user, or -1), DVRType and IPChanNum (the larger channel count),
    // lastErrorCode (-1 when the SDK failed without a reason).
    static void localLogin(PLDeviceInfoBean *device);
    // Asks the SDK's cloud lookup at the cloud host of the settings; the password is passed as it
    // is (the device manager passes the account's stored digest).
    static void cloudLogin(PLDeviceInfoBean *device, const QString &cloudUsername, const QString &cloudPassword);
    // Leaves userId as it is: the caller marks the device offline.
    static void logout(PLDeviceInfoBean *device);
    static void upgradeCloudDevice(PLDeviceInfoBean *device);
    // The URL is cut to 255 bytes (never inside a character).
    static void setNetworkDiagnosisWithDeviceInfo(PLDeviceInfoBean *device, int32_t packetSize, int32_t packetNum,
                                                  int32_t duration, const QString &urlString);
    // Local recorders only (DVRType 1, not a cloud device); any other device is left untouched.
    static void bindAlarmEventWithDevice(PLDeviceInfoBean *device);
    static void unbindAlarmEventWithDevice(PLDeviceInfoBean *device);
    // Appends one new channel per row of the device (with the device's stream types and link mode);
    // on failure nothing is appended. Writes the device's lastErrorCode.
    static void queryChannerList(std::vector<std::shared_ptr<PLChannelInfoBean>> &list, PLDeviceInfoBean *device);

    // Live view. The start tries the channel's liveStreamType; a fluent stream (3) the device refused
    // is tried once more as the balanced stream (2) after a toast (not one that failed because the
    // device was not reached or no longer knows the session). On success the four callbacks are
    // registered on the live handle (null clears one). Returns the live handle, -1 on failure; a
    // start refused as an unknown user (104: the device no longer knows the session, or the SDK
    // gave it up) leaves lastErrorCode 0, as the device's loss and new login speak for it.
    static int32_t startLive(PLChannelInfoBean *channel, PLDeviceInfoBean *device, VOLDEX_DECODE_VIDEO_CB videoCallBack,
                             VOLDEX_PARSE_VIDEO_CB recordingCallBack, VOLDEX_DECODE_AUDIO_CB audioCallBack,
                             VOLDEX_SOURCE_DATA_CB realDataCallBack);
    // liveStreamTypePlaying and lastErrorCode become 0; a failed stop is only logged.
    static void stopLive(PLChannelInfoBean *channel);
    // Stops that live handle of the channel; the channel's preview is reset only while it still
    // names that handle (a newer stream of the channel keeps its state).
    static void stopLive(PLChannelInfoBean *channel, int32_t handle);
    // "50.0Kbps", "500Kbps", "2.00Mbps", with the lost share when packets were lost
    // ("2.00Mbps 1.5%"; "100.0%" when none arrived); "" when the SDK has no figures.
    static QString queryStreamDiagnosisWithDevice(int32_t liveHandle);
    // Stream capability and configuration: true with lastErrorCode 0, else false with the code; no
    // area gives false with 5 and no SDK call.
    static bool getStreamCapWithDev(PLDeviceInfoBean *device, int32_t channel, int32_t *videoCfg);
    static bool getStreamCfgWithDev(PLDeviceInfoBean *device, int32_t channel, tagVOLDEXVideoCfg *videoCfg);
    static bool setStreamCfgWithDev(PLDeviceInfoBean *device, int32_t channel, const tagVOLDEXVideoCfg *videoCfg);
    // PTZ and presets (go to): a failure shows the code's text as an error toast and lands in
    // lastPtzErrorCode; lastErrorCode stays 0 either way.
    static void ptzControl(PLChannelInfoBean *channel, PLDeviceInfoBean *device, int32_t command, int32_t option,
                           int32_t speed);
    static void ptzPreset(PLChannelInfoBean *channel, PLDeviceInfoBean *device, int32_t presetIndex);

    // Recording search: the channel's recordingStreamType, once more as the balanced stream when
    // the fluent one finds nothing. recordingStreamTypePlaying becomes the type used; an empty
    // result leaves the SDK's code in lastErrorCode.
    static void queryFindDataList(std::vector<std::shared_ptr<PLFindData>> &list, PLChannelInfoBean *channel,
                                  PLDeviceInfoBean *device, tagVOLDEXTime startTime, tagVOLDEXTime stopTime);
    // Playback of a channel searched before (with recordingStreamTypePlaying): the playback's handle,
    // or kNoPlaybackHandle. The handle belongs to the caller, who stops it; the channel's streamHandle is
    // its live view's and stays as it is. lastErrorCode is not 0 when the start or a callback's
    // registration failed.
    static int32_t startPlayBack(PLChannelInfoBean *channel, PLDeviceInfoBean *device, tagVOLDEXTime startTime,
                                 tagVOLDEXTime stopTime, VOLDEX_DECODE_VIDEO_CB videoCallBack,
                                 VOLDEX_DECODE_AUDIO_CB audioCallBack, VOLDEX_PARSE_VIDEO_CB recordingCallBack,
                                 VOLDEX_SOURCE_DATA_CB realDataCallBack);
    // One playback command with the buffers it takes (their real lengths); 0 or the last error.
    static int32_t playbackControl(int32_t handle, int32_t command, int64_t offset, int64_t speed,
                                   const tagVOLDEXTime *time);
    static void playbackControl_Start(int32_t handle);
    static void playbackControl_Pause(int32_t handle);
    static void playbackControl_Resume(int32_t handle);
    // The position (all zero on failure); the completion hears whether it was read.
    static tagVOLDEXTime playbackControl_GetProgess(int32_t handle, const std::function<void(bool)> &compBlock);
    static bool playbackControl_SetProgress(int32_t handle, const tagVOLDEXTime *time);
    // Reads the speed into its own arguments (len: the bytes speed holds) and logs it.
    static void playbackControl_GetSpeed(int32_t handle, int64_t speed, uint32_t len);
    static void playbackControl_SetSpeed(int32_t handle, int64_t speed);
    static bool playbackControl_Stop(int32_t handle);

    // Alarm logs of a recorder (DVRType 1; any other device is not asked): main types 1 then 2
    // from start - 1 day to now + 1 day, each read in pages while the recorder's total says more
    // entries match.
    static void queryAlarmEventListWithDevice(PLDeviceInfoBean *device, int32_t startTimestamp,
                                              std::vector<PLAlarmEventBean> &alarmEventList,
                                              const PLAlarmLogOwner &owner = PLAlarmLogOwner::current());
    // One main type over the window; a failure appends nothing more and records nothing.
    static void queryAlarmEventListWithDevice(PLDeviceInfoBean *device, const tagVOLDEXTime &startTime,
                                              const tagVOLDEXTime &endTime,
                                              std::vector<PLAlarmEventBean> &alarmEventList, int32_t mainType,
                                              const PLAlarmLogOwner &owner = PLAlarmLogOwner::current());
};
