/*
 * Plays a bundled sound by name and type through a QSoundEffect that deletes itself afterwards,
 * and beeps as the alert.
 */
#include "foundation/widgets/TOBRSoundUtil.h"

#include "foundation/AppBundle.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>

void TOBRSoundUtil::playSound(const QString &name, const QString &type)
{
    const QString path = AppBundle::pathForResource(name, type);
    if (path.isEmpty()) {
        return;
    }
    auto *effect = new QSoundEffect(qApp);
    // A resource path needs its URL form: ":/a.wav" becomes "qrc:/a.wav".
    effect->setSource(path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path)
                                                        : QUrl::fromLocalFile(path));
    // The signal also comes when playing starts, hence the check.
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying()) {
            effect->deleteLater();
        }
    });
    effect->play();
}

void TOBRSoundUtil::vibrate()
{
    QApplication::beep();
}
