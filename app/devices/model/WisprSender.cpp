/*
 * Sends a prepared payload by spelling it out in the destination addresses of UDP datagrams.
 * send() copies the wanted slice and starts a thread on run(), which computes the addresses once
 * and repeats the cycle until stop() is noticed or a whole cycle fails. Two atomics link the
 * threads: canceling_ carries the request to end, running_ tells whether a new send() is accepted.
 * The signals are queued to the object's own thread, so slots there do not run on the sending
 * thread.
 */
#include "devices/model/WisprSender.h"

#include "foundation/TOBRLogger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace {
constexpr uint8_t kPayloadMagic0 = 0x01;
constexpr uint8_t kPayloadMagic1 = 0x03;

uint32_t Group(uint32_t b1, uint32_t b2, uint32_t b3)
{
    return (239u << 24) | ((b1 & 0xFF) << 16) | ((b2 & 0xFF) << 8) | (b3 & 0xFF);
}

// Closes the socket on every path out of the thread.
struct Socket {
    int fd;
    ~Socket()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};
} // namespace

std::optional<QByteArray> WisprSender::payload(const QByteArray &ssid, const QByteArray &password)
{
    if (ssid.size() > kMaxFieldBytes || password.size() > kMaxFieldBytes) {
        return std::nullopt;
    }
    QByteArray bytes;
    // The 5 extra bytes are the two magic bytes, the two lengths and the closing zero. Name "ab"
    // and password "c" give 01 03 02 61 62 01 63 00, 8 bytes.
    bytes.reserve(ssid.size() + password.size() + 5);
    bytes.append(static_cast<char>(kPayloadMagic0));
    bytes.append(static_cast<char>(kPayloadMagic1));
    bytes.append(static_cast<char>(ssid.size()));
    bytes.append(ssid);
    bytes.append(static_cast<char>(password.size()));
    bytes.append(password);
    bytes.append('\0');
    return bytes;
}

uint8_t WisprSender::checkByte(const QByteArray &payload)
{
    uint8_t check = 0;
    for (char c : payload) {
        check ^= static_cast<uint8_t>(c);
    }
    return check;
}

std::vector<uint32_t> WisprSender::cycleAddresses(const QByteArray &payload)
{
    const auto n = static_cast<uint32_t>(payload.size());
    std::vector<uint32_t> addresses;
    addresses.reserve(n / 2 + 2);
    addresses.push_back(Group(0, n, checkByte(payload)));
    for (uint32_t i = 0; i < n; i += 2) {
        const uint32_t k = i / 2 + 1;
        const auto first = static_cast<uint8_t>(payload[i]);
        const uint32_t second = i + 1 < n ? static_cast<uint8_t>(payload[i + 1]) : 0u;
        addresses.push_back(Group(k, first, second));
    }
    return addresses;
}

namespace {
void SleepFor(std::chrono::microseconds pause)
{
    std::this_thread::sleep_for(pause);
}
} // namespace

WisprSender::WisprSender(QObject *parent) : QObject(parent), pause_(SleepFor)
{
    qRegisterMetaType<WisprSender::EndReason>();
}

WisprSender::~WisprSender()
{
    // The thread uses this object's members, so it has to end before they are destroyed;
    // destroying a joinable std::thread would also terminate the program.
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool WisprSender::send(const QByteArray &data)
{
    return send(data, 0, data.size());
}

bool WisprSender::send(const QByteArray &data, qsizetype index, qsizetype length)
{
    if (running_.load()) {
        return false;
    }
    // The last thread may have ended without being joined, and assigning to a joinable std::thread
    // terminates the program.
    joinFinished();
    // Out-of-range values are cut to fit: index 3 and length 10 on 5 bytes send the last 2. An
    // empty slice still starts a thread, which ends with kEmptyPayload.
    index = std::clamp<qsizetype>(index, 0, data.size());
    length = std::clamp<qsizetype>(length, 0, data.size() - index);
    const QByteArray part = data.mid(index, length);
    // Both flags are set before the thread starts; set later, they could wipe out a stop() or the
    // thread's own end.
    canceling_.store(false);
    running_.store(true);
    thread_ = std::thread(&WisprSender::run, this, part, pause_);
    return true;
}

void WisprSender::setPause(Pause pause)
{
    pause_ = pause ? std::move(pause) : Pause(SleepFor);
}

void WisprSender::stop()
{
    canceling_.store(true);
}

void WisprSender::joinFinished()
{
    // A thread that cleared running_ has nothing left to do but return.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WisprSender::run(QByteArray data, Pause pause)
{
    QPointer<WisprSender> self(this);
    auto finish = [&](EndReason reason) {
        // Cleared before the signal is queued, so that a slot on sendStop can call send() again.
        running_.store(false);
        QMetaObject::invokeMethod(
            this,
            [self, reason] {
                if (self) {
                    emit self->sendStop(reason);
                }
            },
            Qt::QueuedConnection);
    };
    if (data.isEmpty()) {
        finish(EndReason::kEmptyPayload);
        return;
    }
    // Queued before the socket is opened, so kNoSocket still follows a sendStart; an empty payload
    // gives sendStop alone.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                emit self->sendStart();
            }
        },
        Qt::QueuedConnection);

    Socket sock{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) {
        appLog().error("Wi-Fi provisioning: no UDP socket ({})", errno);
        finish(EndReason::kNoSocket);
        return;
    }
    // The check byte is this payload's own, from 0.
    const std::vector<uint32_t> addresses = cycleAddresses(data);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    const char byte = kDatagramByte;
    while (!canceling_.load()) {
        size_t sent = 0;
        for (size_t i = 0; i < addresses.size(); ++i) {
            to.sin_addr.s_addr = htonl(addresses[i]);
            if (sendto(sock.fd, &byte, 1, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 1) {
                ++sent;
            }
            if (i == 0) {
                pause(kHeaderPause);
            }
        }
        // Single refused datagrams are tolerated, since the next cycle repeats them; one accepted
        // datagram is enough to go on.
        if (sent == 0) {
            appLog().error("Wi-Fi provisioning: a whole cycle was refused ({})", errno);
            finish(EndReason::kSendRefused);
            return;
        }
    }
    finish(EndReason::kStopped);
}
