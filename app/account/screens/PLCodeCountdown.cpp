/*
 * Derives the resend wait from a single value, deadline_, compared with the current clock at each
 * refresh, so late timer ticks cannot make the count drift. One of the two start methods has to
 * run first, since only they start the timer; codeSent and stop just move deadline_ and redraw.
 * checkCanSendCheckCode turns the wait into the label text and the enabled state of the button and
 * the account field.
 */
#include "account/screens/PLCodeCountdown.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

PLCodeCountdown::PLCodeCountdown(QPushButton *codeButton, QLineEdit *accountField, QObject *parent)
    : QObject(parent), button_(codeButton), accountField_(accountField)
{
    label_ = new QLabel(codeButton);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    QFont font = label_->font();
    font.setPointSize(14);
    label_->setFont(font);
    label_->setStyleSheet(QStringLiteral("color: rgb(74, 74, 74); background: transparent;"));
    // The label covers the button, so without this it would take the clicks meant for the button.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &PLCodeCountdown::checkCanSendCheckCode);
}

int64_t PLCodeCountdown::nowSeconds()
{
    return SystemEnvironment::now().toSecsSinceEpoch();
}

void PLCodeCountdown::startFromStoredTime(PLAppStorage &storage)
{
    // A request stored 20 seconds ago gives now + 40, shown as "40s". A missing or unreadable
    // value gives 0, which means no wait.
    const QVariant stored = storage.readLastSendSmsCodeTime();
    const int64_t now = nowSeconds();
    bool ok = false;
    const int64_t last = stored.isValid() ? stored.toLongLong(&ok) : 0;
    // A time ahead of the clock counts as now: the wait is never longer than a minute.
    deadline_ = ok ? std::min(last, now) + kWaitSeconds : 0;
    checkCanSendCheckCode();
    timer_->start();
}

void PLCodeCountdown::startWithNoWait()
{
    deadline_ = 0;
    checkCanSendCheckCode();
    timer_->start();
}

void PLCodeCountdown::codeSent(PLAppStorage &storage)
{
    const int64_t now = nowSeconds();
    storage.saveLastSendSmsCodeTime(QVariant(static_cast<qlonglong>(now)));
    deadline_ = now + kWaitSeconds;
    checkCanSendCheckCode();
}

void PLCodeCountdown::stop()
{
    deadline_ = 0;
    checkCanSendCheckCode();
}

int64_t PLCodeCountdown::sendCheckCodeWaitTime() const
{
    // Right after codeSent this is 60 - 1 = 59, shown as "60s". In the last second it is 0, shown
    // as "1s", and at the deadline it is -1, which opens the button.
    return deadline_ - nowSeconds() - 1;
}

void PLCodeCountdown::checkCanSendCheckCode()
{
    // label_ is a child of the button and is deleted with it, so this check covers the label too.
    if (!button_) {
        return;
    }
    label_->setGeometry(button_->rect());
    label_->raise();
    label_->show();
    const int64_t wait = sendCheckCodeWaitTime();
    if (wait < 0) {
        label_->setText(PLLocalizedString("获取验证码"));
        button_->setAccessibleName(label_->text());
        button_->setEnabled(true);
        if (accountField_) {
            accountField_->setEnabled(true);
        }
    } else {
        label_->setText(QStringLiteral("%1s").arg(wait + 1));
        button_->setEnabled(false);
        // Said in words: the seconds left before a code can be asked for again.
        button_->setAccessibleName(PLLocalizedString("%1秒后可重新获取验证码").arg(wait + 1));
    }
}
