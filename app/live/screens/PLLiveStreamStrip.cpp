/*
 * Lays out four checkable buttons in one row, as three types with the user-defined one beside them
 * or as the first two types alone, and turns clicks into signals. Button i stands for type i + 1
 * throughout. Qt toggles a checkable button before its click is reported, so the handlers put the
 * mark back and leave it to the owner to call mark(). arrange() takes its height from the view, so
 * the view needs its geometry first.
 */
#include "live/screens/PLLiveStreamStrip.h"

#include "live/screens/PLLiveToolButton.h"

#include "foundation/PLLocalization.h"
#include "foundation/PLStreamType.h"
#include "foundation/widgets/PLLayers.h"

#include <QPushButton>
#include <QRectF>

PLLiveStreamStrip::PLLiveStreamStrip(QWidget *screen) : QObject(screen)
{
    view_ = new QWidget(screen);
    view_->setAutoFillBackground(true);
    view_->setStyleSheet(QStringLiteral("background: white;"));
    QStringList titles = PLStreamType::choiceNames();
    titles << PLLocalizedString("自定义");
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // value() gives an empty text for an index past the end of the list, so a short list of
        // names leaves a blank button here and not a read out of range.
        buttons_[i] = liveToolButton(titles.value(static_cast<int>(i)), view_);
    }
    for (QWidget *&line : lines_) {
        line = new QWidget(view_);
        line->setStyleSheet(QStringLiteral("background: #dbdbdb;"));
    }
    // The marks follow what the screen says, never the click itself.
    for (int type = 1; type < kUserDefined; ++type) {
        QPushButton *b = typeButton(type);
        connect(b, &QPushButton::clicked, this, [this, b, type] {
            b->setChecked(!b->isChecked());
            emit typeClicked(type);
        });
    }
    connect(typeButton(kUserDefined), &QPushButton::clicked, this, [this] {
        typeButton(kUserDefined)->setChecked(false);
        emit userDefinedClicked();
    });
    view_->hide();
    PLLayers::setLayer(view_); // over the split row it stands in for
}

void PLLiveStreamStrip::arrange(bool threeTypes, double width, int lineHeight)
{
    const double W = width;
    const int H = view_->height();
    if (threeTypes) {
        for (int i = 0; i < 3; ++i) {
            // The width is counted in 32nds, ten to a type: at a width of 320 the three types
            // start at 0, 100 and 200, and the lines stand at 100 and 200.
            buttons_[static_cast<size_t>(i)]->setGeometry(QRectF(i * 10 * W / 32, 0, 10 * W / 32, H).toRect());
            buttons_[static_cast<size_t>(i)]->show();
        }
        const double side = 4 * W / 32;
        buttons_[3]->setGeometry(QRectF(28 * W / 32, (H - side) / 2, side, side).toRect());
        buttons_[3]->show();
        for (int i = 0; i < 2; ++i) {
            lines_[static_cast<size_t>(i)]->setGeometry(
                QRectF((i + 1) * 10 * W / 32, (H - lineHeight) / 2.0, 1, lineHeight).toRect());
            lines_[static_cast<size_t>(i)]->show();
        }
        return;
    }
    buttons_[0]->setGeometry(QRectF(0, 0, W / 2, H).toRect());
    buttons_[1]->setGeometry(QRectF(W / 2, 0, W / 2, H).toRect());
    for (QPushButton *b : {buttons_[2], buttons_[3]}) {
        b->setGeometry(QRect());
        b->hide();
    }
    lines_[0]->setGeometry(QRectF(W / 2, (H - lineHeight) / 2.0, 1, lineHeight).toRect());
    lines_[0]->show();
    lines_[1]->hide();
}

void PLLiveStreamStrip::mark(int type)
{
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // Clears the other marks in the same pass: type 2 checks index 1 and unchecks 0, 2 and 3.
        buttons_[i]->setChecked(static_cast<int>(i) + 1 == type);
    }
}

void PLLiveStreamStrip::setClearOffered(bool offered)
{
    buttons_[0]->setEnabled(offered);
}
