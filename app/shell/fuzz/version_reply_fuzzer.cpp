// The store lookup service's reply as the version check reads it: any body gives a new-version flag,
// a store page that is opened only when it is https on the lookup service's host, and versions that
// compare one way only.
#include "shell/PLVersionCheckUtil.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PLVersionCheckUtil::Config config;
    config.lookupPrefix = QStringLiteral("https://store.voldex.example");
    config.storeId = QStringLiteral("1");
    config.ownVersion = QStringLiteral("1.2.3");
    config.language = QStringLiteral("en");
    PLVersionCheckUtil checker(config);
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checker.readLookupReply(body);
    // Of two versions, at most one is newer than the other.
    const QString text = QString::fromUtf8(body.left(64));
    check(!(PLVersionCheckUtil::isNewerVersion(config.ownVersion, text) &&
            PLVersionCheckUtil::isNewerVersion(text, config.ownVersion)));
    const QUrl page(checker.trackViewURL());
    if (checker.isTrustedStorePage(page)) {
        check(page.scheme() == QStringLiteral("https") && page.host() == QStringLiteral("store.voldex.example"));
    }
    (void)checker.releaseNotes();
    return 0;
}
