#pragma once
// Widget classes that style sheets address by class name (they add no behaviour), the base of the
// application's list rows, the row with a tick button, and the texts of pull-to-refresh lists.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QFontMetrics;
class QToolButton;

class PLBaseNavigationButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};
class PLBaseNavigationBackButton : public PLBaseNavigationButton {
    Q_OBJECT
public:
    using PLBaseNavigationButton::PLBaseNavigationButton;
};
class PLBaseNavigationMenuButton : public PLBaseNavigationButton {
    Q_OBJECT
public:
    using PLBaseNavigationButton::PLBaseNavigationButton;
};
class PLBaseRectangleButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};
class PLBaseDefaultButton : public PLBaseRectangleButton {
    Q_OBJECT
public:
    using PLBaseRectangleButton::PLBaseRectangleButton;
};
class PLBaseOtherButton : public PLBaseRectangleButton {
    Q_OBJECT
public:
    using PLBaseRectangleButton::PLBaseRectangleButton;
};
class PLBaseAlternateButton : public PLBaseRectangleButton {
    Q_OBJECT
public:
    using PLBaseRectangleButton::PLBaseRectangleButton;
};
class PLBaseItemButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};
// A one-line label that never widens its row: it shows as much of its text as fits, ending in "…",
// with the whole text as its tool tip. text() stays the whole text.
class PLElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // The text as drawn at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
class PLBaseNavigationTitleLabel : public PLElidedLabel {
    Q_OBJECT
public:
    using PLElidedLabel::PLElidedLabel;
};
class PLBaseItemTitleLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};
class PLBaseItemContentLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};
class PLBaseTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};
class PLBaseNavigationItemView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class PLBaseContainerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class PLBaseItemBackgroundImageView : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Base of the application's list rows.
class TOBRTableViewCell : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// A row of a single-choice list: `showButton` is the tick shown on the chosen row.
class UISelectedTableViewCell : public TOBRTableViewCell {
    Q_OBJECT
public:
    explicit UISelectedTableViewCell(QWidget *parent = nullptr);
    QToolButton *showButton() const { return showButton_; }

private:
    QToolButton *showButton_ = nullptr;
};

// The six texts of a pull-to-refresh list, each looked up as a localisation key.
struct TOBRTableViewRefresh {
    struct Prompt {
        QString headerPull;
        QString headerRelease;
        QString headerRefreshing;
        QString footerPull;
        QString footerRelease;
        QString footerRefreshing;
    };
    static Prompt initPrompt();
};

// A button whose text may be wider than the button (a translation longer than its key, a narrow
// window): the text stays on one line while it fits, else it breaks at its spaces into lines, at
// each resize. A screen reader reads it as one line (its accessible name).
namespace PLFittedButtonText {
// Shows `text` on `button` so and keeps it so.
void apply(QPushButton *button, const QString &text);
// `text` broken at its spaces into lines of at most `room` pixels in `metrics` (a word longer than
// that keeps a line of its own); one line when it fits.
QString broken(const QString &text, const QFontMetrics &metrics, int room);
} // namespace PLFittedButtonText
