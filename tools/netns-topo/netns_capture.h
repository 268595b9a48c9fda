// netns_capture.h - what leaves (or reaches) an interface inside a test namespace, for tests that
// check datagrams on the wire: a packet socket on the interface records every IPv4 UDP datagram
// with the kernel's time stamp, on a thread of its own, from construction until Stop().
// RuleLog records what nftables rules of a namespace log to a netlink group ("log prefix P group
// N"): the packets a loss rule dropped, say.
#ifndef NETNS_CAPTURE_H
#define NETNS_CAPTURE_H

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace netns {

struct CapturedDatagram {
    int64_t timeNs = 0; // kernel time stamp (CLOCK_REALTIME)
    bool outgoing = false;
    in_addr source{};
    in_addr destination{};
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    std::string payload;
    uint8_t protocol = IPPROTO_UDP; // IPPROTO_TCP only in a RuleLog (payload: the segment's data)
    std::string prefix;             // RuleLog: the prefix of the rule that logged it

    std::string SourceText() const;
    std::string DestinationText() const;
};

// A thread that reads one socket from StartReading() until Stop() and keeps what it read: what
// PacketCapture and RuleLog share. A subclass calls Stop() in its destructor, before its reading
// goes.
class DatagramRecorder {
public:
    virtual ~DatagramRecorder();
    DatagramRecorder(const DatagramRecorder &) = delete;
    DatagramRecorder &operator=(const DatagramRecorder &) = delete;

    bool Ok() const { return fd_ >= 0; }
    // Every datagram so far, in the order read.
    std::vector<CapturedDatagram> Datagrams() const;
    // Waits (bounded) until the datagrams so far satisfy the condition.
    bool WaitFor(const std::function<bool(const std::vector<CapturedDatagram> &)> &condition,
                 int timeoutMs = 20000) const;
    void Stop();

protected:
    DatagramRecorder() = default;
    // Starts the thread on fd_.
    void StartReading();
    // Reads what fd_ has waiting (it was readable): the datagrams to keep, in *got.
    virtual void ReadReady(std::vector<CapturedDatagram> *got) = 0;

    int fd_ = -1;

private:
    void ReadLoop();

    int wakeFd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<CapturedDatagram> datagrams_;
};

class PacketCapture : public DatagramRecorder {
public:
    enum class Direction {
        kOutgoing,
        kIncoming,
        kBoth
    };

    // Captures on interface `ifname` of namespace `fullName` (a full name, as Topology::Name gives).
    PacketCapture(const std::string &fullName, const std::string &ifname, Direction direction);
    ~PacketCapture() override;

private:
    void ReadReady(std::vector<CapturedDatagram> *got) override;

    Direction direction_;
};

// Every IPv4 UDP or TCP packet that the rules of namespace `fullName` log to netlink group `group`,
// with its prefix (Datagrams()); the time is this host's clock as it arrived.
class RuleLog : public DatagramRecorder {
public:
    RuleLog(const std::string &fullName, uint16_t group);
    ~RuleLog() override;

private:
    void ReadReady(std::vector<CapturedDatagram> *got) override;
};

} // namespace netns

#endif // NETNS_CAPTURE_H
