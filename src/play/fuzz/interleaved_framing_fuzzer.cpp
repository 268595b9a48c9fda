// '$' framing of a TCP byte stream: the first byte of the input sets the size of the reads,
// the rest is the stream. Every packet handed out must sit behind a head that names it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "com_public.h"
#include "module_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t readSize = 1 + (size_t)data[0] * 64;
    const uint8_t *stream = data + 1;
    const size_t streamLen = size - 1;
    std::vector<uint8_t> a(XX_TCP_RECV_BUF_SIZE), b(XX_TCP_RECV_BUF_SIZE);
    uint8_t *recv = a.data(), *tmp = b.data();
    uint32_t recvLen = 0, tmpLen = 0;
    size_t pos = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        uint32_t pkt = 0, room = 0;
        uint32_t r = XXNET_TcpFrame(&recv, &recvLen, &tmp, &tmpLen, &pkt, &room);
        if (recvLen > XX_TCP_RECV_BUF_SIZE || tmpLen > XX_TCP_RECV_BUF_SIZE)
            std::abort();
        if (r == XX_OK) {
            if (recv[0] != 0x24 || (recv[1] != 0 && recv[1] != 2) || pkt > XPLAYER_MAX_PACKET_LEN ||
                recvLen != pkt + XX_INTERLEAVED_HEAD_LEN || ((recv[2] << 8) | recv[3]) != (int)pkt) {
                std::abort();
            }
            recvLen = 0;
            continue;
        }
        if (r != XX_ERR_TCP_MORE)
            std::abort();
        if (room == 0)
            continue;
        if (pos == streamLen)
            break;
        size_t n = std::min({(size_t)room, (size_t)XX_TCP_READ_MAX, readSize, streamLen - pos});
        std::copy(stream + pos, stream + pos + n, recv + recvLen);
        recvLen += (uint32_t)n;
        pos += n;
    }
    return 0;
}
