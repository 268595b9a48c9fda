// Seeded streams, SHA-256 over OpenSSL's EVP interface, and the poll loop that moves many flows.
#include "stream_check.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace streamcheck {

namespace {

constexpr size_t kChunk = 65536;

// A pure function of seed and index (arithmetic wraps modulo 2^64), so any part of a stream can be
// produced without the words before it.
uint64_t Word(uint64_t seed, uint64_t k)
{
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + k;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// How many bytes f may write now.
size_t Room(const Flow &f)
{
    // Pump() never sends more than this function grants, so sent stays within send_len and the
    // subtraction cannot wrap.
    const uint64_t left = f.send_len - f.sent;
    if (f.far_end == nullptr) {
        return static_cast<size_t>(std::min<uint64_t>(kChunk, left));
    }
    // The rest of the block under way, or a new one once the far end has read the last.
    const uint64_t in_block = f.sent % f.block;
    // With block 1000, sent 2500 leaves 500 bytes of the current block. At sent 2000 nothing may
    // go until the far end has received exactly 2000. block must be non-zero whenever far_end is
    // set.
    if (in_block == 0 && f.far_end->received != f.sent) {
        return 0;
    }
    return static_cast<size_t>(std::min({kChunk, f.block - in_block, left}));
}

} // namespace

void SeededBytes(uint64_t seed, uint64_t offset, uint8_t *out, size_t len)
{
    // Byte i is byte i % 8 (least significant first) of word i / 8.
    size_t i = 0;
    // Offset 13 starts at byte 5 of word 1, takes three bytes, then goes on with word 2 at byte 0.
    // Splitting a range at any point therefore gives the same bytes.
    while (i < len) {
        const uint64_t at = offset + i;
        const uint64_t word = Word(seed, at / 8);
        for (unsigned b = static_cast<unsigned>(at % 8); b < 8 && i < len; ++b, ++i) {
            out[i] = static_cast<uint8_t>(word >> (8 * b));
        }
    }
}

std::vector<uint8_t> SeededBytes(uint64_t seed, size_t len)
{
    std::vector<uint8_t> out(len);
    SeededBytes(seed, 0, out.data(), len);
    return out;
}

struct Sha256::Impl {
    EVP_MD_CTX *ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>())
{
    impl_->ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    // A moved-from object holds no Impl, so there is no context to free.
    if (impl_ != nullptr) {
        EVP_MD_CTX_free(impl_->ctx);
    }
}

Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

void Sha256::Update(const uint8_t *data, size_t len)
{
    EVP_DigestUpdate(impl_->ctx, data, len);
}

// Finalises the digest: take it once, after the last Update(). SHA-256 yields 32 bytes, hence 64
// characters, high half first (0xa7 becomes "a7").
std::string Sha256::Hex()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(impl_->ctx, md, &n);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < n; ++i) {
        hex += kDigits[md[i] >> 4];
        hex += kDigits[md[i] & 15];
    }
    return hex;
}

// The digest a receiver should reach for this seed and length, computed in pieces so memory stays
// at one chunk: 150000 bytes go as 65536, 65536 and 18928.
std::string StreamSha256(uint64_t seed, uint64_t len)
{
    Sha256 sha;
    std::vector<uint8_t> buf(kChunk);
    for (uint64_t off = 0; off < len; off += kChunk) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, len - off));
        SeededBytes(seed, off, buf.data(), n);
        sha.Update(buf.data(), n);
    }
    return sha.Hex();
}

bool Pump(std::vector<Flow> &flows, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (Flow &f : flows) {
        // Non-blocking, so one full or empty socket cannot stall the other flows served by this
        // thread.
        fcntl(f.fd, F_SETFL, fcntl(f.fd, F_GETFL) | O_NONBLOCK);
    }
    std::vector<uint8_t> buf(kChunk);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Flow *> owners;
        for (Flow &f : flows) {
            short events = 0;
            events |= Room(f) > 0 ? POLLOUT : 0;
            events |= !f.closed && f.received < f.recv_len ? POLLIN : 0;
            // A flow with nothing to do is left out, because poll() reports hang-ups and errors
            // even when no events are asked for and would return at once each time round.
            if (events != 0 && !f.closed) {
                fds.push_back({f.fd, events, 0});
                owners.push_back(&f);
            }
        }
        if (fds.empty()) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // On a time-out or EINTR no revents are set, so the pass below does nothing and the loop
        // checks the deadline again.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0 &&
            errno != EINTR) {
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            Flow &f = *owners[i];
            // Hang-ups and errors go through recv() as well: bytes still buffered are read first,
            // and only then does 0 or an error close the flow.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && f.received < f.recv_len) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, f.recv_len - f.received));
                const ssize_t n = recv(f.fd, buf.data(), want, 0);
                if (n > 0) {
                    f.digest.Update(buf.data(), static_cast<size_t>(n));
                    f.received += static_cast<uint64_t>(n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    f.closed = true;
                }
            }
            // Asked again because a far end served earlier in this pass may have read the rest of
            // a block. buf is free for reuse here, as received bytes are already in the digest.
            const size_t n = Room(f);
            if ((fds[i].revents & POLLOUT) != 0 && n > 0 && !f.closed) {
                // Generated from sent, so a short write resumes correctly: if 20000 of 65536 bytes
                // are accepted, the next round starts at 20000. MSG_NOSIGNAL turns a closed peer
                // into an error instead of a SIGPIPE.
                SeededBytes(f.send_seed, f.sent, buf.data(), n);
                const ssize_t w = send(f.fd, buf.data(), n, MSG_NOSIGNAL);
                if (w > 0) {
                    f.sent += static_cast<uint64_t>(w);
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    f.closed = true;
                }
            }
        }
    }
    // Only the byte counts decide, so a flow that closed after completing both directions still
    // passes; comparing digests is left to the caller.
    return std::all_of(flows.begin(), flows.end(),
                       [](const Flow &f) { return f.sent == f.send_len && f.received == f.recv_len; });
}

} // namespace streamcheck
