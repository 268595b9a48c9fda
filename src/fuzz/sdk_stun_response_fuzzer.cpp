// Fuzzes the reader of STUN binding responses (the first 16 bytes are the transaction to match).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "t2u/sdk_t2u.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t txid[SDK_STUN_TXID_LEN] = {};
    if (size >= SDK_STUN_TXID_LEN) {
        std::memcpy(txid, data, SDK_STUN_TXID_LEN);
        data += SDK_STUN_TXID_LEN;
        size -= SDK_STUN_TXID_LEN;
    }
    char addr[SDK_T2U_PUBLIC_ADDR_LEN];
    uint16_t port = 0;
    if (SDK_T2U_ParseBindingResponse(data, size, txid, addr, sizeof addr, &port) == 0 &&
        std::memchr(addr, 0, sizeof addr) == nullptr) {
        __builtin_trap();
    }
    return 0;
}
