// Fuzzes the reader of the cloud's UDP commands: nothing read outside the datagram, every text
// terminated within its field, a TryStun only with all three items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nubra_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NubraCommand cmd;
    bool incomplete = false;
    const NubraCommandKind kind = LibOrvNubra_ParseCommand(data, size, &cmd, &incomplete);
    if (std::strlen(cmd.stun.peerAddr) >= NUBRA_ADDR_LEN || std::strlen(cmd.stun.sessionId) >= NUBRA_ID_LEN ||
        std::strlen(cmd.stun.op) >= NUBRA_OP_LEN || std::strlen(cmd.detect.srcAddr) >= NUBRA_ADDR_LEN ||
        std::strlen(cmd.detect.dstAddr) >= NUBRA_ADDR_LEN) {
        std::abort();
    }
    if (kind == NUBRA_CMD_TRY_STUN &&
        (cmd.stun.peerAddr[0] == '\0' || cmd.stun.sessionId[0] == '\0' || cmd.stun.peerPort == 0 || incomplete)) {
        std::abort();
    }
    return 0;
}
