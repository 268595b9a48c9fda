// Texts read from codes anyone can print: the share-text split and its code id, the device code
// after the last "?", and the code id check that guards file names, for any bytes.

#include "account/model/PLQRCodeImage.h"
#include "account/screens/PLScanQRCodeViewController.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (PLScanQRCodeViewController::isShareText(text)) {
        if (const std::optional<QString> qrid = PLScanQRCodeViewController::shareQridOfText(text)) {
            // Whatever id comes out names a file inside the code folder only.
            if (!qrcodeimage::isValidQrid(*qrid) || qrid->contains(QLatin1Char('/')) ||
                qrid->contains(QLatin1Char('.'))) {
                std::abort();
            }
        }
    } else {
        const QString code = PLScanQRCodeViewController::deviceCodeOfText(text);
        if (code.contains(QLatin1Char('?'))) {
            std::abort();
        }
    }
    return 0;
}
