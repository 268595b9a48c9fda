#pragma once
// Tells a camera in its initial state the Wi-Fi network's name and password: a cycle of one-byte
// UDP datagrams to port 14340 of multicast addresses 239.x.y.z, whose last three numbers carry
// the payload, repeated on a thread of its own until stop().
//
// Payload (n = S + P + 5 bytes): 0x01 0x03, S, the S bytes of the network name, P, the P bytes of
// the password, 0x00. Check byte: the XOR of the n bytes, from 0 for every payload. One cycle:
// the header to 239.0.n.c, a 3 ms pause, then one datagram per byte pair i, i+1 of the payload to
// 239.k.b[i].b[i+1] (k = i / 2 + 1; an odd last byte pairs with 0). Every datagram carries "x".

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

class WisprSender : public QObject {
    Q_OBJECT

public:
    static constexpr uint16_t kPort = 14340;
    static constexpr char kDatagramByte = 'x';
    static constexpr std::chrono::microseconds kHeaderPause{3000};
    static constexpr qsizetype kMaxFieldBytes = 255; // each length travels as one byte

    // How the sending thread waits after each header: sleeps by default.
    using Pause = std::function<void(std::chrono::microseconds)>;

    // Why a sending thread ended.
    enum class EndReason {
        kStopped,      // stop() was called
        kNoSocket,     // no UDP socket could be made
        kSendRefused,  // every datagram of a whole cycle was refused (no route, no interface)
        kEmptyPayload, // nothing to send
    };
    Q_ENUM(EndReason)

    // The payload of a network name and password (their UTF-8 bytes); none when either is longer
    // than 255 bytes.
    static std::optional<QByteArray> payload(const QByteArray &ssid, const QByteArray &password);
    static uint8_t checkByte(const QByteArray &payload);
    // The destinations of one cycle, header first, as host-order IPv4 numbers.
    static std::vector<uint32_t> cycleAddresses(const QByteArray &payload);

    explicit WisprSender(QObject *parent = nullptr);
    // Stops and waits for the sending thread (it ends after its current cycle).
    ~WisprSender() override;

    // Starts sending the data on a new thread: false (nothing happens) while a thread runs.
    bool send(const QByteArray &data);
    bool send(const QByteArray &data, qsizetype index, qsizetype length);
    // Asks the thread to end after its current cycle; returns at once.
    void stop();
    bool isRunning() const { return running_.load(); }
    // The wait after each header for the threads started from now on (null: the sleep again).
    void setPause(Pause pause);

signals:
    // On the object's thread, once the sending thread has begun, and once it has ended (by
    // then isRunning() is false and a new send() is taken).
    void sendStart();
    void sendStop(WisprSender::EndReason reason);

private:
    void run(QByteArray data, Pause pause);
    void joinFinished();

    Pause pause_;

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> canceling_{false};
};
