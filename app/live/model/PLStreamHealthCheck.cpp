/*
 * Watches the packet loss at the end of a diagnosis text and decides when a hint to change the
 * stream type is visible. Each tick applies an overdue hide, updates the run of bad readings, then
 * picks the hint text and caption for the playing type. Closing the hint silences it for a while.
 */
#include "live/model/PLStreamHealthCheck.h"

#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"

#include <QStringList>

std::optional<float> PLStreamHealthCheck::lossOf(const QString &diagnosis)
{
    if (!diagnosis.contains(QLatin1Char(' '))) {
        return std::nullopt;
    }
    // The loss must be the last word: "x 12.5%" gives 12.5, while a trailing space leaves an empty
    // word and gives none.
    const QString last = diagnosis.split(QLatin1Char(' ')).last();
    if (!last.endsWith(QLatin1Char('%'))) {
        return std::nullopt;
    }
    bool ok = false;
    const float loss = last.split(QLatin1Char('%')).first().toFloat(&ok);
    return ok ? std::optional<float>(loss) : std::nullopt;
}

QString PLStreamHealthCheck::tick(const QString &diagnosis, int32_t playingType)
{
    applyPendingHide();
    if (const auto loss = lossOf(diagnosis)) {
        if (closed_) {
            hideNow();
            const qint64 since = closeTime_.secsTo(SystemEnvironment::now());
            if (since >= kClosedSeconds) {
                // Counting resumes with the next tick; this reading is not counted.
                closed_ = false;
            }
        } else {
            // One reading at or below the limit restarts the run.
            count_ = *loss > kBadLossPercent ? count_ + 1 : 0;
            if (count_ >= kBadSeconds && !visible_) {
                show();
            } else if (count_ < kBadSeconds && visible_) {
                hideLater();
            }
        }
    } else if (visible_) {
        hideLater();
    }
    if (diagnosis.isEmpty()) {
        return {};
    }
    switch (playingType) {
    case 3:
        // Runs after the loss check, so a hint shown earlier in this same tick is taken back.
        hideNow();
        break;
    case 2:
        remindText_ = PLLocalizedString(kToFluentText);
        break;
    case 1:
        remindText_ = PLLocalizedString(kToBalancedText);
        break;
    default:
        return diagnosis;
    }
    return QStringLiteral("%1(%2)").arg(diagnosis, PLCodeManager::streamTypeStringByCode(playingType));
}

void PLStreamHealthCheck::close()
{
    count_ = 0;
    closed_ = true;
    closeTime_ = SystemEnvironment::now();
    hideNow();
}

void PLStreamHealthCheck::reset()
{
    // Leaves closed_ alone, so a quiet period begun by close() outlasts a reset.
    count_ = 0;
    hideNow();
}

bool PLStreamHealthCheck::applyPendingHide()
{
    if (hideDue_ && SystemEnvironment::now() >= *hideDue_) {
        hideNow();
        return true;
    }
    return false;
}

void PLStreamHealthCheck::show()
{
    visible_ = true;
    hideDue_.reset(); // a hide asked before this show does not take the new hint away
}

void PLStreamHealthCheck::hideNow()
{
    visible_ = false;
    hideDue_.reset();
}

void PLStreamHealthCheck::hideLater()
{
    // Keeps the first deadline; moving it at each tick would postpone the hide for as long as
    // ticks keep coming.
    if (!hideDue_) {
        hideDue_ = SystemEnvironment::now().addMSecs(kHideDelayMs);
    }
}
