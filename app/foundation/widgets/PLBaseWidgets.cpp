#include "foundation/widgets/PLBaseWidgets.h"

#include "foundation/PLLocalization.h"

#include <QHBoxLayout>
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
