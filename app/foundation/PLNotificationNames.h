#pragma once
// Names of the notifications between the parts of the application (the name is its own text).

inline constexpr char EVENT_HAS_ALARM[] = "EVENT_HAS_ALARM";
// Of EVENT_HAS_ALARM: the alarm events that came in with this pull, a list of maps with the fields of
// PLAlarmEventFields.
inline constexpr char kNewAlarmEventsKey[] = "newEvents";
namespace PLAlarmEventFields {
inline constexpr char kRowid[] = "rowid"; // the event's row in the event store
inline constexpr char kDeviceId[] = "deviceId";
inline constexpr char kDeviceName[] = "deviceName";
inline constexpr char kChannelName[] = "channelName";
inline constexpr char kMainType[] = "mainType";
inline constexpr char kSubType[] = "subType";
inline constexpr char kTimestamp[] = "timestamp"; // seconds since 1970
} // namespace PLAlarmEventFields
inline constexpr char EVENT_HAS_NEW_ALARM[] = "EVENT_HAS_NEW_ALARM";
inline constexpr char EVENT_NO_NEW_ALARM[] = "EVENT_NO_NEW_ALARM";
inline constexpr char EVENT_ADD_NEW_DEVICE[] = "EVENT_ADD_NEW_DEVICE";
inline constexpr char EVENT_MODIFY_DEVICE[] = "EVENT_MODIFY_DEVICE";
inline constexpr char BEGIN_BACKGROUND_TASK_EVENT[] = "BEGIN_BACKGROUND_TASK_EVENT";
inline constexpr char kNotificationPLNetworkTrafficChanged[] = "kNotificationPLNetworkTrafficChanged";
inline constexpr char EVENT_RECEIVE_REMOTE_NOTIFICATION[] = "EVENT_RECEIVE_REMOTE_NOTIFICATION";
inline constexpr char EVENT_ADD_SHARE_DEVICE[] = "EVENT_ADD_SHARE_DEVICE";
inline constexpr char EVENT_LOGIN_ACCOUNT[] = "EVENT_LOGIN_ACCOUNT";
// The application going to the background (its window minimised or hidden) and coming back.
inline constexpr char UIApplicationDidEnterBackgroundNotification[] = "UIApplicationDidEnterBackgroundNotification";
inline constexpr char UIApplicationWillEnterForegroundNotification[] = "UIApplicationWillEnterForegroundNotification";
