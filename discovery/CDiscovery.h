// CDiscovery.h - the discovery engine behind Discovery.h, and its answer handler.
#ifndef DISCOVERY_CDISCOVERY_H
#define DISCOVERY_CDISCOVERY_H

#include "Discovery.h"
#include "JThread.h"
#include "discovery_wire.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

inline constexpr uint16_t kDiscoveryPort = 3702;           // where devices listen
inline constexpr uint16_t kDiscoveryFirstLocalPort = 3702; // the engine's own port: the first free
inline constexpr int kDiscoveryLocalPortCount = 100;       // of 3702 to 3801
inline constexpr int kDiscoveryReceiveTimeoutMs = 3000;    // one wait of the receive loop
inline constexpr int kDiscoverySocketBufferBytes = 2 * 1024 * 1024;
inline constexpr uint64_t kDiscoveryMaxRange = 65536; // addresses of one unicast probe
inline constexpr size_t kDiscoveryMaxDatagram = 65536;

// A new engine identifier: "urn:uuid:" and a random (version 4) UUID from the system's CSPRNG.
// Probes carry "urn:uuid:" + identifier as their MessageID.
std::string DiscoveryNewIdentifier();

// Reads answer datagrams and reports each device they name. An answer counts only when its
// RelatesTo is this engine's MessageID; an entry only when its XAddrs address is the address the
// datagram came from. Everything refused leaves one log line.
class DiscoveryReceiver {
public:
    using Deliver = std::function<void(const DiscoveryDeviceRecord &)>;

    DiscoveryReceiver(std::string identifier, Deliver deliver);
    // The number of records delivered for this datagram.
    int Handle(const char *data, size_t size, const in_addr &source);
    const std::string &MessageId() const { return messageId_; }

private:
    bool CheckSoapSrc(const discovery_wire::Message &message) const;

    std::string messageId_;
    Deliver deliver_;
    discovery_wire::SoapContext soap_;
};

class CDiscovery : public JThread {
public:
    // Binds the first free port of 3702..3801 and sets up the socket; null when none binds.
    static std::unique_ptr<CDiscovery> Create();
    ~CDiscovery() override;

    // Starts the receive thread: 0, or JThread's code.
    int StartThread();
    // Stops the receive thread at once (it waits in poll, not in a read).
    void StopThread();

    void SetResultCallback(DiscoveryResultCallback callback, void *userData);
    // The standard and private probes, out of every up broadcast IPv4 interface. -1 when the
    // interfaces cannot be listed.
    int ProbeBroadcast(int packetType);
    // A standard probe to every address of the range (host order, compared as signed values).
    int ProbeRange(uint32_t from, uint32_t to);

    uint16_t Port() const { return port_; }
    const std::string &Identifier() const { return identifier_; }

    void *Run() override;

private:
    CDiscovery(int fd, int wakeFd, uint16_t port);
    void DeliverRecord(const DiscoveryDeviceRecord &record);
    // Sends one datagram from the engine's socket; with an interface, out of it from its address.
    void Send(const std::string &text, int packetType, const in_addr &to, unsigned interfaceIndex,
              const in_addr *interfaceAddr);

    int fd_;
    int wakeFd_;
    uint16_t port_;
    std::string identifier_;
    std::mutex sendLock_;
    discovery_wire::SoapContext sendSoap_;
    std::mutex callbackLock_;
    DiscoveryResultCallback callback_ = nullptr;
    void *userData_ = nullptr;
    std::unique_ptr<DiscoveryReceiver> receiver_;
};

#endif // DISCOVERY_CDISCOVERY_H
