// stream_check.h - seeded byte streams moved over many TCP connections at once and checked with
// SHA-256, for the tunnel's end-to-end tests and benchmarks.
//
// A stream is a pure function of its seed: byte i of stream s is always the same, however it is cut
// into reads and writes, so both ends of a connection know what the other must receive.
#ifndef STREAM_CHECK_H
#define STREAM_CHECK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace streamcheck {

// Bytes offset .. offset + len of stream seed.
void SeededBytes(uint64_t seed, uint64_t offset, uint8_t *out, size_t len);
std::vector<uint8_t> SeededBytes(uint64_t seed, size_t len);

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256 &&) noexcept;
    Sha256 &operator=(Sha256 &&) noexcept;
    void Update(const uint8_t *data, size_t len);
    std::string Hex(); // ends the digest
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
// The SHA-256 of the first len bytes of stream seed, in hex.
std::string StreamSha256(uint64_t seed, uint64_t len);

// One end of a connection: it writes send_len bytes of stream send_seed and reads recv_len bytes.
struct Flow {
    int fd = -1; // made non-blocking by Pump
    uint64_t send_seed = 0;
    uint64_t send_len = 0;
    uint64_t recv_len = 0;
    // When far_end is set (the flow at the other end of the connection), this end writes block
    // bytes at a time, each once far_end has read all before it: a flow control of the
    // application's own over a path that has none.
    const Flow *far_end = nullptr;
    uint64_t block = 0;
    // results
    uint64_t sent = 0;
    uint64_t received = 0;
    bool closed = false; // end of stream or an error before recv_len bytes
    Sha256 digest;       // of what was received
};

// Moves every flow both ways at once until each has sent and received its bytes, or a flow's
// connection ends early, or limit passes (a bound for a run that has already failed). True when
// every flow is complete.
bool Pump(std::vector<Flow> &flows, std::chrono::milliseconds limit);

} // namespace streamcheck

#endif // STREAM_CHECK_H
