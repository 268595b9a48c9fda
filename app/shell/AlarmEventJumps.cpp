/*
 * Fills in two callbacks that each build a screen, hand it the alarm's channel and return it as a
 * plain widget, so the event list needs to know neither screen class. Both callbacks are installed
 * together in one move at the end.
 */
#include "shell/AlarmEventJumps.h"

#include "devices/screens/PLAlarmEventsManagerViewController.h"
#include "live/screens/PLLiveViewController.h"
#include "playback/screens/PLRecordingsViewController.h"
#include "foundation/screens/PLScreenMap.h"

void installAlarmEventJumps(PLScreenMap &map)
{
    Q_UNUSED(map);
    PLAlarmEventsManagerViewController::Jumps jumps;
    jumps.live = [](std::shared_ptr<PLChannelInfoBean> channel) -> QWidget * {
        auto *live =
            PLMultStoryboard::instantiate<PLLiveViewController>(QLatin1String(PLLiveViewController::kIdentifier));
        if (live) {
            live->setAlarmEventChannel(std::move(channel));
        }
        return live;
    };
    jumps.playback = [](std::shared_ptr<PLChannelInfoBean> channel, const QString &alarmTime) -> QWidget * {
        auto *playback = PLMultStoryboard::instantiate<PLRecordingsViewController>(
            QLatin1String(PLRecordingsViewController::kIdentifier));
        // A null from the storyboard skips the start and goes back to the caller, who has to allow
        // for it.
        if (playback) {
            // The chooser's way in: the playback starts as the screen comes on.
            playback->startPlayback(std::move(channel), alarmTime);
        }
        return playback;
    };
    PLAlarmEventsManagerViewController::installJumps(std::move(jumps));
}
