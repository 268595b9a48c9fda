#pragma once
// Short system sounds.

#include <QString>

struct TOBRSoundUtil {
    // Plays the resource sound "<name>.<type>"; nothing when there is no such file.
    static void playSound(const QString &name, const QString &type);
    // The platform's alert (the phone vibrates; the desktop beeps).
    static void vibrate();
};
