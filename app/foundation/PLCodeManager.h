#pragma once
// Codes become user texts in one place: the device SDK's last-error numbers, the alarm and device
// event types, the live stream types and the cloud service's result codes. Every text is a
// localisation key; three tables answer "<text>(<code>)".

#include <QString>

#include <cstdint>

struct TOBRHttpResponse;

// The error record that the device operations hand back: 0 no failure, -1000 the application's own
// refusal, otherwise the SDK's number with its text.
struct PLError {
    static constexpr int32_t kApplicationRefusal = -1000;

    int32_t code = 0;
    QString message;

    int32_t getCode() const { return code; }
    void setCode(int32_t value) { code = value; }
    const QString &getMessage() const { return message; }
    void setMessage(const QString &value) { message = value; }
};

struct PLCodeManager {
    // One row of a code table: the code and its localisation key.
    struct Entry {
        int32_t code;
        const char *key;
    };

    // Device SDK last-error numbers; unknown codes give "未知错误(<code>)".
    static QString errorStringByCode(int32_t code);
    // Alarm and device event types; unknown codes give "未知告警(<code>)".
    static QString alarmEventTypeStringByCode(int32_t code);
    // Where an event came from: the channel of the device, worded and ordered as the interface's
    // language has it ("来自 <device> <channel> 设备" in Chinese).
    static QString alarmEventOriginString(const QString &deviceName, const QString &channelName);
    // Live stream types 1..3 without a code suffix; any other code gives the empty text.
    static QString streamTypeStringByCode(int32_t code);
    // Cloud result codes; unknown codes give "未知错误(<code>)".
    static QString httpApiErrorByCode(int32_t code);
    // The text of a failed cloud reply: the transport's own text, else its result code's (an
    // invalid reply has a code and text of its own).
    static QString httpApiErrorOfResponse(const TOBRHttpResponse &response);

    // The tables themselves, for screens that list them.
    static const Entry *errorTable(int *count);
    static const Entry *alarmEventTypeTable(int *count);
    static const Entry *httpApiErrorTable(int *count);
};
