#pragma once
// The row of the favourites lists: a group (click opens it, press and hold >= 0.5 s renames it,
// the row blue while held) or a channel (no click, no hold); both have a delete button.
#include "foundation/PLTimerSource.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

class PLFavoritesTableViewCellDelegate {
public:
    virtual ~PLFavoritesTableViewCellDelegate() = default;
    virtual void seletedCellWithIndexPath(int row) = 0;
    virtual void longPressCellWithIndexPath(int row) = 0;
    virtual void deleteMethodsWithIndexPath(int row) = 0;
};

class PLFavoritesTableViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kLongPressTimer = "favoritesLongPress";
    static constexpr double kLongPressSeconds = 0.5;
    static constexpr int kHeight = 50;

    // The hold is timed by `timers` (the event loop when null).
    explicit PLFavoritesTableViewCell(QWidget *parent = nullptr, PLTimerSource *timers = nullptr);

    void setCellWithDelegate(PLFavoritesTableViewCellDelegate *delegate, int row, bool isChannel);
    bool isChannel() const { return isChannel_; }
    int row() const { return row_; }
    QLabel *nameLabel() const { return nameLabel_; }
    QPushButton *deleteButton() const { return deleteButton_; }
    // The content's background (blue while a hold is recognised).
    QColor backgroundColor() const { return background_; }

    void tap();
    // The hold recogniser's states: Qt::GestureStarted and Qt::GestureUpdated paint the row blue;
    // any other state paints it white and reports the hold.
    void longPress(Qt::GestureState state);
    void onDeleteButtonClick();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setBackground(const QColor &color);

    PLTimerSource &timers_;
    std::unique_ptr<PLTimer> holdTimer_;
    bool held_ = false;
    bool isChannel_ = false;
    int row_ = -1;
    QLabel *nameLabel_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QColor background_ = Qt::white;
    PLFavoritesTableViewCellDelegate *delegate_ = nullptr;
};
