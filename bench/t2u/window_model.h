// window_model.h - what a window of datagrams can carry over a link: an ideal sender of a fixed
// window, run over the same link as the tunnel, so that the tunnel is judged against what its
// window allows there and not against the link's configured delay alone (a link that keeps the
// order of its packets makes a full window's datagrams wait for the latest of them, so a full
// window sees a longer round trip than one datagram does).
//
// The ideal sender keeps `window` datagrams of kModelDatagramBytes (the tunnel's largest, with its
// 1,400 payload bytes) unacknowledged at every moment: the receiver acknowledges each datagram on
// arrival with everything it holds (all below a point, and which of the next 256 it has), and a
// datagram is sent again the moment an acknowledgement shows it lost (one sent before it arrived
// and it did not: the link keeps the order), or after kModelResendMs with no word of it (a window
// lost whole). No copies, no pacing, no other limit. Its goodput is the payload the receiver got,
// each datagram once; its round trip is the median from a datagram's send to its acknowledgement
// (datagrams sent once).
#ifndef WINDOW_MODEL_H
#define WINDOW_MODEL_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "netns_topology.h"

namespace windowmodel {

constexpr size_t kModelPayloadBytes = 1400;  // the tunnel's largest data request payload
constexpr size_t kModelDatagramBytes = 1424; // and its datagram
constexpr int kModelAckBits = 256;           // datagrams past the point an acknowledgement covers
constexpr int64_t kModelResendMs = 200;      // no word of a datagram for this long: sent again

struct Result {
    double goodput_kbs = -1;
    double round_trip_ms = -1;
    uint64_t resent = 0; // datagrams sent again
    std::string why;     // empty when it ran
};

namespace detail {

struct Ack {
    uint32_t below = 0; // every datagram below this one arrived
    uint32_t seq = 0;   // the datagram just arrived
    uint64_t bits[kModelAckBits / 64] = {};
};

inline int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline int UdpSocketIn(const std::string &ns)
{
    netns::ScopedNetns in(ns);
    return in.Ok() ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
}

inline sockaddr_in Address(const char *addr, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, addr, &sa.sin_addr);
    return sa;
}

} // namespace detail

// Runs the ideal sender from namespace `sender_ns` to a receiver in `receiver_ns` at addr:port over
// the link between them for `duration`.
inline Result IdealSender(const std::string &sender_ns, const std::string &receiver_ns, const char *addr, uint16_t port,
                          int window, std::chrono::seconds duration)
{
    Result result;
    const int rx = detail::UdpSocketIn(receiver_ns);
    const int tx = detail::UdpSocketIn(sender_ns);
    const sockaddr_in to = detail::Address(addr, port);
    if (rx < 0 || tx < 0 || bind(rx, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0 ||
        connect(tx, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        result.why = "its sockets could not be set up";
        if (rx >= 0) {
            close(rx);
        }
        if (tx >= 0) {
            close(tx);
        }
        return result;
    }
    const int64_t start = detail::NowUs();
    const int64_t end = start + std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> delivered{0}; // datagrams that arrived before the end, each once

    std::thread receiver([&] {
        timeval tv{0, 100000};
        setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<bool> got;
        detail::Ack ack;
        std::vector<uint8_t> datagram(kModelDatagramBytes);
        while (!stop.load()) {
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const ssize_t n =
                recvfrom(rx, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&from), &from_len);
            if (n < static_cast<ssize_t>(sizeof(uint32_t))) {
                continue;
            }
            uint32_t seq = 0;
            std::memcpy(&seq, datagram.data(), sizeof seq);
            if (seq >= got.size()) {
                got.resize(seq + 1024, false);
            }
            if (!got[seq]) {
                got[seq] = true;
                if (detail::NowUs() < end) {
                    ++delivered;
                }
            }
            while (ack.below < got.size() && got[ack.below]) {
                ++ack.below;
            }
            ack.seq = seq;
            for (int i = 0; i < kModelAckBits; ++i) {
                const size_t at = static_cast<size_t>(ack.below) + 1 + static_cast<size_t>(i);
                const uint64_t bit = uint64_t{1} << (i % 64);
                ack.bits[i / 64] = at < got.size() && got[at] ? ack.bits[i / 64] | bit : ack.bits[i / 64] & ~bit;
            }
            sendto(rx, &ack, sizeof ack, 0, reinterpret_cast<const sockaddr *>(&from), from_len);
        }
    });

    struct Slot {
        int64_t sent_us = 0;
        int sends = 0;
        bool acked = false;
    };
    std::vector<Slot> slots;
    std::vector<double> round_trips;
    std::vector<uint8_t> datagram(kModelDatagramBytes, 'w');
    uint32_t next = 0;
    uint32_t lowest = 0; // the first datagram not acknowledged
    int outstanding = 0;
    const auto send_one = [&](uint32_t seq) {
        std::memcpy(datagram.data(), &seq, sizeof seq);
        send(tx, datagram.data(), datagram.size(), 0);
        Slot &slot = slots[seq];
        slot.sent_us = detail::NowUs();
        if (++slot.sends > 1) {
            ++result.resent;
        }
    };
    const auto acknowledge = [&](uint32_t seq) {
        if (seq < next && !slots[seq].acked) {
            slots[seq].acked = true;
            --outstanding;
        }
    };
    while (detail::NowUs() < end) {
        while (outstanding < window) {
            slots.emplace_back();
            send_one(next++);
            ++outstanding;
        }
        pollfd waiting{tx, POLLIN, 0};
        if (poll(&waiting, 1, 1) <= 0) {
            // Nothing heard: a datagram with no word of it for long is sent again.
            const int64_t now = detail::NowUs();
            for (uint32_t s = lowest; s < next; ++s) {
                if (!slots[s].acked && now - slots[s].sent_us > kModelResendMs * 1000) {
                    send_one(s);
                }
            }
            continue;
        }
        detail::Ack ack;
        while (recv(tx, &ack, sizeof ack, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof ack)) {
            const int64_t now = detail::NowUs();
            if (ack.seq >= next) {
                continue;
            }
            if (slots[ack.seq].sends == 1 && !slots[ack.seq].acked) {
                round_trips.push_back(static_cast<double>(now - slots[ack.seq].sent_us) / 1000.0);
            }
            for (uint32_t s = lowest; s < std::min(ack.below, next); ++s) {
                acknowledge(s);
            }
            for (int i = 0; i < kModelAckBits; ++i) {
                if ((ack.bits[i / 64] >> (i % 64)) & 1) {
                    acknowledge(ack.below + 1 + static_cast<uint32_t>(i));
                }
            }
            acknowledge(ack.seq);
            // Sent before the datagram that just arrived, and not arrived: lost on the way.
            const int64_t arrived_sent = slots[ack.seq].sent_us;
            while (lowest < next && slots[lowest].acked) {
                ++lowest;
            }
            for (uint32_t s = lowest; s < next; ++s) {
                if (!slots[s].acked && slots[s].sent_us < arrived_sent) {
                    send_one(s);
                }
            }
        }
    }
    // The datagrams still on the way arrive after the end and are not counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    receiver.join();
    close(rx);
    close(tx);
    const double seconds = static_cast<double>(end - start) / 1e6;
    result.goodput_kbs = static_cast<double>(delivered.load()) * kModelPayloadBytes / 1024.0 / seconds;
    result.round_trip_ms = bench::Percentile(round_trips, 0.5);
    if (delivered.load() == 0 || round_trips.empty()) {
        result.why = "nothing arrived";
        result.goodput_kbs = -1;
    }
    return result;
}

} // namespace windowmodel

#endif // WINDOW_MODEL_H
