/*
 * Turns stream settings into the texts a user picks from and back, and limits the frame rates to
 * what a channel can carry. The fixed lists are built on first use and returned by reference. A
 * caller narrows the rates with cutFrameRates, pulls the current rate into that result with
 * frameRateWithin, and passes both to displayTexts, which checks the whole setting.
 */
#include "live/model/PLStreamDefineLists.h"

#include "live/model/PLLiveModel.h"

#include "foundation/PLLocalization.h"

const QStringList &PLStreamDefineLists::headTitleList()
{
    // The titles are localised once, at the first call, and keep that wording until the process
    // ends.
    static const QStringList list = {PLLocalizedString("码流类型"), PLLocalizedString("分辨率"),
                                     PLLocalizedString("帧率"), PLLocalizedString("码率")};
    return list;
}

const QStringList &PLStreamDefineLists::resolutionList()
{
    static const QStringList list = {QStringLiteral("CIF(352*288)"), QStringLiteral("2CIF(704*288)"),
                                     QStringLiteral("D1(720*576)")};
    return list;
}

const QStringList &PLStreamDefineLists::allFrameRateList()
{
    static const QStringList list = {
        QStringLiteral("1"),  QStringLiteral("3"),  QStringLiteral("5"),  QStringLiteral("6"),  QStringLiteral("8"),
        QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("25"),
        QStringLiteral("30"), QStringLiteral("50"), QStringLiteral("60")};
    return list;
}

const QStringList &PLStreamDefineLists::bitRateList()
{
    static const QStringList list = [] {
        QStringList out;
        for (int k : {128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048}) {
            // displayTexts looks a bit rate up by this exact text, so both must build it alike.
            out << QStringLiteral("%1K").arg(k);
        }
        return out;
    }();
    return list;
}

QString PLStreamDefineLists::resolutionText(int64_t width, int64_t height)
{
    if (width == 720 && height == 576) {
        return QStringLiteral("D1(720*576)");
    }
    if (width == 704 && height == 288) {
        return QStringLiteral("2CIF(704*288)");
    }
    if (width == 352 && height == 288) {
        return QStringLiteral("CIF(352*288)");
    }
    return {};
}

std::optional<std::pair<int64_t, int64_t>> PLStreamDefineLists::sizeOfResolution(const QString &text)
{
    // The comparison is exact, so these texts must stay identical to those in resolutionList and
    // resolutionText.
    if (text == QLatin1String("CIF(352*288)")) {
        return std::pair<int64_t, int64_t>{352, 288};
    }
    if (text == QLatin1String("2CIF(704*288)")) {
        return std::pair<int64_t, int64_t>{704, 288};
    }
    if (text == QLatin1String("D1(720*576)")) {
        return std::pair<int64_t, int64_t>{720, 576};
    }
    return std::nullopt;
}

QStringList PLStreamDefineLists::cutFrameRates(int64_t width, int64_t height, int64_t maxFrameRate, int64_t remainCap)
{
    const QStringList &all = allFrameRateList();
    // Walks down from 60, so the first rate that passes both limits is the highest: if that is 15,
    // at index 7, mid(0, 8) returns 1 to 15. Lower rates are not tested themselves.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const int64_t f = all[i].toLongLong();
        if (f <= maxFrameRate && PLLiveModel::calculatorEncodeAbilityWithWidth(width, height, f) <= remainCap) {
            return all.mid(0, i + 1);
        }
    }
    return all.mid(0, 1);
}

int64_t PLStreamDefineLists::frameRateWithin(int64_t frameRate, const QStringList &offered)
{
    if (offered.isEmpty() || offered.contains(QString::number(frameRate))) {
        return frameRate;
    }
    // Relies on ascending order: 30 against a list ending in 15 becomes 15, but an unlisted 7 also
    // becomes 15.
    return offered.last().toLongLong();
}

std::optional<QStringList> PLStreamDefineLists::displayTexts(int64_t width, int64_t height, int64_t frameRate,
                                                             int64_t bitRate, const QStringList &frameRates)
{
    const QString resolution = resolutionText(width, height);
    const QString rate = QString::number(frameRate);
    const QString bits = QStringLiteral("%1K").arg(bitRate);
    // 704x288 at 15 with 512 gives "2CIF(704*288)", "15", "512K"; a bit rate of 500 gives none.
    if (resolution.isEmpty() || !frameRates.contains(rate) || !bitRateList().contains(bits)) {
        return std::nullopt;
    }
    return QStringList{resolution, rate, bits};
}
