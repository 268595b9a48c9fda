#pragma once
// The live screen's favourites bar: the naming panel that keeps the panes shown as a favourite
// group ("请输入名称", a field taking a name as PLFavoritesName says, cancel and OK), and the question asked before
// the group shown is dropped. Its panel and question are the screen's children; what is saved and
// dropped is the screen's to do (the delegate), and the screen's collect mark follows the signals.

#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QMessageBox;
class QRect;
class QWidget;

class PLLiveFavoritesBarDelegate {
public:
    virtual ~PLLiveFavoritesBarDelegate() = default;
    // Whether any pane shows a channel: with none there is nothing to keep or drop.
    virtual bool favoritesBarHasPanes() const = 0;
    // Keeps the panes as the group `name`; false when that was refused (the refusal says why).
    virtual bool saveFavoritesNamed(const QString &name) = 0;
    virtual void dropCurrentFavorites() = 0;
};

class PLLiveFavoritesBar : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kDropQuestionText = "确认删除该收藏";

    // The panel is made hidden, as a child of `screen`.
    PLLiveFavoritesBar(QWidget *screen, PLLiveFavoritesBarDelegate &delegate);

    QWidget *view() const { return view_; }
    QLineEdit *textField() const { return textField_; }
    // The question before a drop, null when none is open.
    QMessageBox *dropQuestion() const { return dropQuestion_.data(); }
    void setGeometry(const QRect &frame);

    // The collect button was clicked; `groupShown`: the panes shown are a favourite group (the
    // button's mark was on). Opens the naming panel, or asks before the group is dropped.
    void collectClicked(bool groupShown);
    void okClicked();
    void cancelClicked();

signals:
    // The panes were kept as a group, or the group shown was dropped.
    void groupSaved();
    void groupDropped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void namingEdited(const QString &text);
    void closePanel();

    QWidget *screen_;
    PLLiveFavoritesBarDelegate &delegate_;
    QWidget *view_ = nullptr;
    QWidget *fieldBackground_ = nullptr;
    QLineEdit *textField_ = nullptr;
    // The field's text as last accepted.
    QString accepted_;
    QPointer<QMessageBox> dropQuestion_;
};
