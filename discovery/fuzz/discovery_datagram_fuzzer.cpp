// Whole datagrams into the engine's answer handler, as they would arrive from 192.168.1.10 after a
// probe of the identifier below.
#include "CDiscovery.h"
#include "Discovery_Log.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DiscoveryReceiver *receiver = [] {
        Discovery_SetLogPath("/dev/null"); // not a regular file: nothing is written
        return new DiscoveryReceiver("urn:uuid:3f2b8c1e-9d4a-4c6b-a1e2-5b7c9d0e1f23",
                                     [](const DiscoveryDeviceRecord &) {});
    }();
    in_addr sender{};
    inet_pton(AF_INET, "192.168.1.10", &sender);
    receiver->Handle(reinterpret_cast<const char *>(data), size, sender);
    return 0;
}
