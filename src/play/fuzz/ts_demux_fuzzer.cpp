// MPEG-TS demultiplexing: the input is cut into calls; the first byte of each call says how
// many 188-byte packets it takes (1 to 8). The frame buffer is small so that frames outgrow it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "com_public.h"
#include "ts_demux.h"

namespace {
constexpr uint32_t kFuzzFrameBuf = 16 * 1024;
constexpr size_t kMaxPacketsPerCall = 8;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<uint8_t> frame(kFuzzFrameBuf);
    TS_DEMUX_S st{};
    st.pucFrameBuf = frame.data();
    st.ulFrameBufSize = kFuzzFrameBuf;
    size_t pos = 0;
    while (pos < size) {
        size_t packets = 1 + data[pos++] % kMaxPacketsPerCall;
        size_t len = packets * TS_PACKET_LEN;
        if (len > size - pos)
            len = size - pos;
        std::vector<uint8_t> call(data + pos, data + pos + len);
        pos += len;
        uint32_t r = TS_SpellFrame(call.data(), (uint32_t)call.size(), &st);
        if (st.ulFrameLen > st.ulFrameBufSize)
            std::abort();
        if (r == XX_OK)
            st.ulFrameLen = 0;
        for (size_t off = 0; off + TS_PACKET_LEN <= call.size(); off += TS_PACKET_LEN) {
            uint16_t pid = 0;
            uint64_t pcr = 0;
            TS_GetPcr(call.data() + off, &pid, &pcr);
        }
    }
    return 0;
}
