// RTP reassembly: the input is a sequence of packets, each a 16-bit big-endian length and that
// many bytes. The frame buffer is small so that frames outgrow it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "com_public.h"
#include "fuzz_pieces.h"
#include "module_rtp.h"

namespace {
constexpr uint32_t kFuzzFrameBuf = 64 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<uint8_t> frame(kFuzzFrameBuf);
    XXRTP_STREAM_INFO_S st{};
    st.pucFrameBuf = frame.data();
    st.ulFrameBufSize = kFuzzFrameBuf;
    ForEachPiece(data, size, 0, [&](std::vector<uint8_t> &pkt) {
        uint32_t r = XXRTP_SpellFrame(pkt.empty() ? nullptr : pkt.data(), (uint32_t)pkt.size(), &st);
        if (st.ulFrameLen > st.ulFrameBufSize)
            std::abort();
        if (r == XX_OK)
            st.ulFrameLen = 0;
    });
    return 0;
}
