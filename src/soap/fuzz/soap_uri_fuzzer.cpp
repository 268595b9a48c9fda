// The text helpers over arbitrary bytes: the stream URI as a camera may report it (rewrite, camera
// address, credentials, masked log form), the scrambled password as a camera reads it, and the
// number reader of recorder log fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "soap_scramble.h"
#include "soap_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char uri[MW_SDK_STREAM_URI_LEN];
    const size_t n = size < sizeof uri - 1 ? size : sizeof uri - 1;
    std::memcpy(uri, data, n);
    uri[n] = '\0';

    char ip[64];
    MW_SDK_GetIPFromURI(uri, ip, sizeof ip);
    char masked[MW_SDK_STREAM_URI_LEN];
    MW_SDK_MaskUriPassword(uri, masked, sizeof masked);
    SOAP_ParseNumber(uri, 8);

    char rewritten[MW_SDK_STREAM_URI_LEN];
    std::memcpy(rewritten, uri, sizeof uri);
    MW_SDK_ONVIF_RewriteStreamUri(rewritten, sizeof rewritten, "10.0.0.5", 10554);
    MW_SDK_AddAuthToURI(rewritten, sizeof rewritten, "ad:min", uri);

    const MW_SDK_SCRAMBLE_SETTINGS_S settings = MW_SDK_DefaultScrambleSettings();
    char plain[65];
    MW_SDK_UnscramblePassword(&settings, reinterpret_cast<const char *>(data), size, sizeof plain, plain);
    return 0;
}
