#pragma once
// The live screen's user-defined (fluent) stream sheet: over the dimmed screen, the stream's type,
// resolution, frame rate and bit rate, each of the last three a section that unfolds into its
// choices, with cancel and confirm. A resolution chosen offers the frame rates that fit at that
// size and lowers the frame rate to the highest of them when it no longer fits. Confirm closes the
// sheet and hands the values chosen to the screen, which writes them to the device.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <utility>

class QPushButton;
class QWidget;

class PLLiveStreamSheet : public QObject {
    Q_OBJECT

public:
    struct Stream {
        int64_t width = 0;
        int64_t height = 0;
        int64_t frameRate = 0;
        int64_t bitRate = 0; // kbit/s
        bool operator==(const Stream &) const = default;
    };
    // The sections: the stream type (a heading), then those with choices.
    static constexpr int kTypeSection = 0;
    static constexpr int kResolutionSection = 1;
    static constexpr int kFrameRateSection = 2;
    static constexpr int kBitRateSection = 3;

    // The sheet is made when it opens, as a child of `screen` covering it.
    explicit PLLiveStreamSheet(QWidget *screen);

    // Opens with `stream`, offering the frame rates up to `maxFrameRate` that fit in the encoding
    // capacity `capacityLeft`; false, and nothing opens, when a value is not among the choices.
    bool open(const Stream &stream, int64_t maxFrameRate, int64_t capacityLeft);
    void close();
    // Covers the screen again (after a resize).
    void layout();

    const Stream &stream() const { return stream_; }
    // The dimmed cover with the sheet, null while closed.
    QWidget *view() const { return view_.data(); }
    const QStringList &frameRateList() const { return frameRates_; }
    // What the three sections show: resolution, frame rate, bit rate.
    const QStringList &headDisplayList() const { return shown_; }
    bool sectionUnfolded(int section) const { return unfolded_[static_cast<size_t>(section)]; }
    // A section's heading and a choice's row, null when not shown.
    QPushButton *head(int section) const;
    QPushButton *row(int section, int row) const;
    QPushButton *okButton() const { return okButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

    void toggleSection(int section);
    void selectRow(int section, int row);

signals:
    void confirmed(const PLLiveStreamSheet::Stream &stream);

private:
    void refreshFrameRates();
    void reload();

    QWidget *screen_;
    QPointer<QWidget> view_;
    QWidget *list_ = nullptr;
    QPushButton *okButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    std::map<std::pair<int, int>, QPushButton *> rows_;
    std::map<int, QPushButton *> heads_;
    // Kept from one opening to the next.
    std::array<bool, 4> unfolded_{};
    Stream stream_;
    int64_t maxFrameRate_ = 0;
    int64_t capacityLeft_ = 0;
    QStringList frameRates_;
    QStringList shown_;
};
