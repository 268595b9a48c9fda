/*
 * Runs what the collect button leads to: an overlay that names a new group when none is shown, or
 * a question before the shown one is dropped. Typing passes through namingEdited(), which puts the
 * last accepted text back when an edit is not allowed, and OK checks the whole name before the
 * delegate saves it. accepted_ mirrors the field between edits, so code that changes the field
 * must keep the two equal.
 */
#include "live/screens/PLLiveFavoritesBar.h"

#include "live/model/PLFavoritesName.h"

#include "foundation/PLLocalization.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/widgets/PLLayers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

PLLiveFavoritesBar::PLLiveFavoritesBar(QWidget *screen, PLLiveFavoritesBarDelegate &delegate)
    : QObject(screen), screen_(screen), delegate_(delegate)
{
    view_ = new QWidget(screen);
    view_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 230); color: white;"));
    auto *nameColumn = new QVBoxLayout(view_);
    nameColumn->addWidget(new QLabel(PLLocalizedString("请输入名称"), view_));
    fieldBackground_ = new QWidget(view_);
    fieldBackground_->setStyleSheet(QStringLiteral("background: white;"));
    auto *fieldRow = new QHBoxLayout(fieldBackground_);
    fieldRow->setContentsMargins(4, 4, 4, 4);
    textField_ = new QLineEdit(fieldBackground_);
    textField_->setFrame(false);
    textField_->setStyleSheet(QStringLiteral("color: black;"));
    fieldRow->addWidget(textField_);
    nameColumn->addWidget(fieldBackground_);
    auto *nameButtons = new QHBoxLayout;
    auto *cancel = new QPushButton(PLLocalizedString("取消"), view_);
    auto *ok = new QPushButton(PLLocalizedString("确定"), view_);
    for (QPushButton *b : {cancel, ok}) {
        QFont f = b->font();
        f.setPixelSize(12);
        b->setFont(f);
        nameButtons->addWidget(b);
    }
    nameColumn->addLayout(nameButtons);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelClicked(); });
    connect(ok, &QPushButton::clicked, this, [this] { okClicked(); });
    // textEdited fires for the user's typing but not for setText(), so the restore in
    // namingEdited() does not call itself.
    connect(textField_, &QLineEdit::textEdited, this, [this](const QString &t) { namingEdited(t); });
    textField_->installEventFilter(this);
    view_->hide();
    PLLayers::setLayer(view_, [this] { closePanel(); });
}

void PLLiveFavoritesBar::setGeometry(const QRect &frame)
{
    view_->setGeometry(frame);
}

void PLLiveFavoritesBar::collectClicked(bool groupShown)
{
    if (!delegate_.favoritesBarHasPanes()) {
        return;
    }
    if (!groupShown) {
        view_->show();
        view_->raise();
        textField_->setFocus();
        return;
    }
    // A second click while the question is open is ignored. The QPointer turns null once
    // WA_DeleteOnClose has destroyed the box, and the next click can ask again.
    if (dropQuestion_) {
        return;
    }
    dropQuestion_ = new QMessageBox(QMessageBox::NoIcon, QString(), PLLocalizedString(kDropQuestionText),
                                    QMessageBox::NoButton, screen_);
    dropQuestion_->setAttribute(Qt::WA_DeleteOnClose);
    dropQuestion_->addButton(PLLocalizedString("取消"), QMessageBox::RejectRole);
    QPushButton *yes = dropQuestion_->addButton(PLLocalizedString("确定"), QMessageBox::AcceptRole);
    connect(yes, &QPushButton::clicked, this, [this] {
        delegate_.dropCurrentFavorites();
        emit groupDropped();
    });
    dropQuestion_->open();
}

void PLLiveFavoritesBar::okClicked()
{
    const QString name = textField_->text();
    // A non-null result is the text of the refusal. The panel then stays open with the name still
    // in it, as it does when the delegate refuses the save.
    if (const char *refusal = PLFavoritesName::refusalOf(name)) {
        TOBRToast::showErrorWithText(PLLocalizedString(refusal));
        return;
    }
    if (delegate_.saveFavoritesNamed(name)) {
        closePanel();
        emit groupSaved();
    }
}

void PLLiveFavoritesBar::cancelClicked()
{
    closePanel();
}

void PLLiveFavoritesBar::closePanel()
{
    view_->hide();
    textField_->clear();
    // clear() does not emit textEdited, so accepted_ is emptied by hand; a leftover name would
    // make the next edit be measured against text no longer in the field.
    accepted_.clear();
}

void PLLiveFavoritesBar::namingEdited(const QString &text)
{
    const int start = PLFavoritesName::editStart(accepted_, text);
    if (!PLFavoritesName::fieldAcceptsEdit(start)) {
        // setText() moves the cursor to the end, so it is set back to where the edit began, capped
        // at the restored length: a start of 12 with 10 accepted characters gives 10.
        const int cursor = std::min<int>(start, static_cast<int>(accepted_.size()));
        textField_->setText(accepted_);
        textField_->setCursorPosition(cursor);
        return;
    }
    accepted_ = text;
}

bool PLLiveFavoritesBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == textField_) {
        if (event->type() == QEvent::FocusIn) {
            fieldBackground_->setStyleSheet(QStringLiteral("background: white; border: 2px solid #4a96e5;"));
        } else if (event->type() == QEvent::FocusOut) {
            fieldBackground_->setStyleSheet(QStringLiteral("background: white; border: 0px;"));
        }
    }
    return QObject::eventFilter(watched, event);
}
