#pragma once
// What the user-defined (fluent) stream sheet offers: three resolutions, the frame rates that fit
// the encoding capacity the channel has left, and the bit rates; and the check of a setting
// against them. Plain functions of the values: the sheet and its tests share them.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class PLStreamDefineLists {
public:
    static const QStringList &headTitleList();
    static const QStringList &resolutionList();
    static const QStringList &allFrameRateList();
    static const QStringList &bitRateList();

    // The resolution text of a size ("CIF(352*288)", "2CIF(704*288)", "D1(720*576)"), empty for
    // any other size; and the size of a text (none for an unknown one).
    static QString resolutionText(int64_t width, int64_t height);
    static std::optional<std::pair<int64_t, int64_t>> sizeOfResolution(const QString &text);

    // The frame rates from the first up to the highest one at most `maxFrameRate` whose capacity
    // at width x height is at most `remainCap`; "1" alone when none fits.
    static QStringList cutFrameRates(int64_t width, int64_t height, int64_t maxFrameRate, int64_t remainCap);
    // A frame rate no longer in `offered` becomes the highest one offered.
    static int64_t frameRateWithin(int64_t frameRate, const QStringList &offered);

    // [resolution, frame rate, bit rate] as the sheet shows them, or none when a value is not in
    // its list.
    static std::optional<QStringList> displayTexts(int64_t width, int64_t height, int64_t frameRate, int64_t bitRate,
                                                   const QStringList &frameRates);
};
