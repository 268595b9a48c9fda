#include "foundation/widgets/PLBaseWidgets.h"

#include "foundation/PLLocalization.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

UISelectedTableViewCell::UISelectedTableViewCell(QWidget *parent) : TOBRTableViewCell(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->addStretch();
    showButton_ = new QToolButton(this);
    showButton_->setText(QStringLiteral("\u2713"));
    showButton_->setAutoRaise(true);
    showButton_->hide();
    layout->addWidget(showButton_);
}

TOBRTableViewRefresh::Prompt TOBRTableViewRefresh::initPrompt()
{
    return Prompt{PLLocalizedString("下拉可以刷新"),         PLLocalizedString("松开立即刷新"),
                  PLLocalizedString("正在刷新..."),          PLLocalizedString("上拉可以加载更多数据"),
                  PLLocalizedString("松开立即加载更多数据"), PLLocalizedString("正在加载数据...")};
}

QSize PLElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QString PLElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void PLElidedLabel::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    const QString shown = shownText();
    const QString tip = shown == text() ? QString() : text();
    if (toolTip() != tip) {
        setToolTip(tip);
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), option.palette, isEnabled(), shown,
                          foregroundRole());
}
