/*
 * Builds the tick row and the refresh texts, and fits text into limited width in two ways.
 * PLElidedLabel cuts its text while painting and leaves text() whole. PLFittedButtonText::apply
 * hangs a FittedText object on the button, which breaks the text into lines with broken() and
 * shrinks the font until the result fits, again at each resize or font change. A fitted button's
 * own text() therefore holds the broken lines, so a new text must go through apply.
 */
#include "foundation/widgets/PLBaseWidgets.h"

#include "foundation/PLLocalization.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>
#include <optional>

UISelectedTableViewCell::UISelectedTableViewCell(QWidget *parent) : TOBRTableViewCell(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->addStretch();
    showButton_ = new QToolButton(this);
    showButton_->setText(QStringLiteral("\u2713"));
    showButton_->setAccessibleName(PLLocalizedString("已选中")); // the row's mark, said in words
    showButton_->setAutoRaise(true);
    // Hidden explicitly, so showing the row does not bring the tick up with it.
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
    // A zero minimum width lets a layout squeeze the label below its text's width.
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
    // The tip is worked out here because the cut depends on the width at painting; it is empty
    // while the whole text fits, and set only when it differs.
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

namespace {

// Fits its button's text again whenever the button is resized.
class FittedText : public QObject {
public:
    FittedText(QPushButton *button, QString text) : QObject(button), text_(std::move(text)) { fit(button); }
    FittedText(const FittedText &) = delete;
    FittedText &operator=(const FittedText &) = delete;

    void setText(QPushButton *button, const QString &text)
    {
        text_ = text;
        fit(button);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
            fit(static_cast<QPushButton *>(watched));
        }
        return false;
    }

private:
    void fit(QPushButton *button)
    {
        // setFont below sends a FontChange back through eventFilter; the flag stops that from
        // starting a second fit inside this one.
        if (fitting_) {
            return;
        }
        fitting_ = true;
        // The font from before any shrinking is kept, so each fit starts from it and a widened
        // button gets its larger text back.
        if (!base_) {
            base_ = button->font();
        }
        QStyleOptionButton option;
        option.initFrom(button);
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        const int room = button->contentsRect().width() - 2 * margin;
        // Broken at its spaces; a word still wider than the button, or more lines than its height
        // holds, takes a smaller font (down to kSmallestPixels).
        QFont font = *base_;
        QString shown;
        for (;;) {
            const QFontMetrics metrics(font);
            shown = PLFittedButtonText::broken(text_, metrics, room);
            int widest = 0;
            const QStringList lines = shown.split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                widest = std::max(widest, metrics.horizontalAdvance(line));
            }
            // Both directions must fit: two lines with a spacing of 16 need 32 pixels, so a height
            // of 30 sends the loop round with a font one pixel smaller, and the text is broken
            // anew for it.
            const bool fits = widest <= room && lines.size() * metrics.lineSpacing() <= button->contentsRect().height();
            // pixelSize() is -1 for a font set in points; the metrics' height then serves as the
            // starting size.
            const int pixels = font.pixelSize() > 0 ? font.pixelSize() : metrics.height();
            if (fits || pixels <= kSmallestPixels) {
                break;
            }
            font.setPixelSize(pixels - 1);
        }
        button->setFont(font);
        button->setText(shown);
        fitting_ = false;
    }

    static constexpr int kSmallestPixels = 8;
    QString text_;
    std::optional<QFont> base_;
    bool fitting_ = false;
};

constexpr char kFittedTextName[] = "plFittedButtonText";

} // namespace

void PLFittedButtonText::apply(QPushButton *button, const QString &text)
{
    button->setAccessibleName(text);
    // FittedText has no Q_OBJECT, so the object name is what tells it from the button's other
    // children. Finding it keeps a repeated apply from adding a second filter.
    auto *fitted = button->findChild<FittedText *>(QLatin1String(kFittedTextName), Qt::FindDirectChildrenOnly);
    if (fitted) {
        fitted->setText(button, text);
        return;
    }
    fitted = new FittedText(button, text);
    fitted->setObjectName(QLatin1String(kFittedTextName));
    button->installEventFilter(fitted);
}

QString PLFittedButtonText::broken(const QString &text, const QFontMetrics &metrics, int room)
{
    if (metrics.horizontalAdvance(text) <= room) {
        return text;
    }
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The first word of a line is taken whatever its width. With a room of 50, two words of 30
        // and a space of 5 make 65, so the second starts a new line.
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= room) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty()) {
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}
