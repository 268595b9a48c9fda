#pragma once
// The live screen's once-a-second look at the selected pane's stream: the diagnosis text's loss
// figure counts bad seconds (loss above 5 %); after more than 20 in a row the stall hint shows. A
// hint the user closed stays away until a check with a loss figure comes 30 minutes or more after
// closing. Hides asked while the hint shows are one pending hide, due 5 s after the first request.
// Time comes from SystemEnvironment; the screen calls tick() from its 1 s timer and
// applyPendingHide() when the hide is due.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

class PLStreamHealthCheck {
public:
    static constexpr float kBadLossPercent = 5.0F;
    static constexpr int64_t kBadSeconds = 21;
    static constexpr int64_t kClosedSeconds = 1800;
    static constexpr int64_t kHideDelayMs = 5000;
    static constexpr const char *kToFluentText = "当前窗格视频卡顿，建议切换为流畅模式";
    static constexpr const char *kToBalancedText = "当前窗格视频卡顿，建议切换为均衡模式";

    // The loss figure of a diagnosis text ("512Kbps 7.5%" gives 7.5); none without a last part
    // "<number>%".
    static std::optional<float> lossOf(const QString &diagnosis);

    // One second's check of a pane playing stream type `playingType` (1 clear, 2 balanced,
    // 3 fluent). Returns the pane's label: "<diagnosis>(<word>)", the diagnosis alone without a
    // word, or empty when the diagnosis is empty.
    QString tick(const QString &diagnosis, int32_t playingType);
    // The hint's close button.
    void close();
    // Selection change, stream switch, the hint's change button: count 0, hint hidden.
    void reset();
    // Hides the hint when its pending hide is due; true when it did.
    bool applyPendingHide();

    bool hintVisible() const { return visible_; }
    int64_t count() const { return count_; }
    bool isClosed() const { return closed_; }
    // When the pending hide is due (none when none is pending).
    std::optional<QDateTime> hideDueAt() const { return hideDue_; }
    // The hint's text for the stream the pane plays (unchanged for other types).
    QString remindText() const { return remindText_; }

private:
    void show();
    void hideNow();
    void hideLater();

    int64_t count_ = 0;
    bool visible_ = false;
    bool closed_ = false;
    QDateTime closeTime_;
    std::optional<QDateTime> hideDue_;
    QString remindText_;
};
