#pragma once
// The files screen's grids: sections of thumbnail cells, each section optionally under a day header.
// Cells are kept per file across reloads, so a reload only sets each cell up again; a cell loads its
// thumbnail the first time it is drawn (only cells in view are drawn).

#include "files/model/PLFileBean.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

class PLFileMangerCollectionViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "PLFileMangerCollectionViewCell";

    explicit PLFileMangerCollectionViewCell(QWidget *parent = nullptr);

    // The selection mark only in edit mode, showing the file's mark; the play mark only for a clip;
    // the creation day; the thumbnail (asked for at the next drawing when the file changed or none is
    // shown yet).
    void setCellWithIsEdit(bool isEdit, const PLFileBeanPtr &fileBean);

    const PLFileBeanPtr &fileBean() const { return fileBean_; }
    QLabel *pictureImageView() const { return pictureImageView_; }
    QLabel *playImageView() const { return playImageView_; }
    QToolButton *selectedButton() const { return selectedButton_; }
    QLabel *timeLabel() const { return timeLabel_; }

    void layoutContents();

signals:
    void clicked(PLFileMangerCollectionViewCell *cell);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PLFileBeanPtr fileBean_;
    QLabel *pictureImageView_ = nullptr;
    QLabel *playImageView_ = nullptr;
    QToolButton *selectedButton_ = nullptr;
    QLabel *timeLabel_ = nullptr;
    bool thumbWanted_ = false;
};

// A day's header: its date, and "今天" when it is today.
class PLCollectionHeaderReusableView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "PLCollectionHeaderReusableView";

    explicit PLCollectionHeaderReusableView(QWidget *parent = nullptr);
    QLabel *timeLabel() const { return timeLabel_; }
    QLabel *todayLabel() const { return todayLabel_; }

private:
    QLabel *timeLabel_ = nullptr;
    QLabel *todayLabel_ = nullptr;
};

class PLFileCollectionView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 4;
    static constexpr int kHeaderHeight = 30;
    static constexpr int kLabelHeight = 18;

    struct Section {
        QString date;        // "yyyy/MM/dd" of a day section
        bool header = false; // the section has a day header
        PLFileBeanList items;
    };

    explicit PLFileCollectionView(QWidget *parent = nullptr);

    // Shows the sections: cells of files shown before are kept, others made, the rest removed; every
    // cell is set up again for the edit mode.
    void reloadData(const QList<Section> &sections, bool isEdit);

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfItemsInSection(int section) const;
    PLFileMangerCollectionViewCell *cellForItem(int section, int item) const;
    PLFileMangerCollectionViewCell *cellForBean(const PLFileBeanPtr &bean) const;
    PLCollectionHeaderReusableView *headerForSection(int section) const;
    // How many times the grid was reloaded (tests see which grid a step reloaded).
    int reloadCount() const { return reloadCount_; }

    // Today's date as the headers compare it ("yyyy/MM/dd", local time).
    static QString todayText();

signals:
    void itemTapped(const PLFileBeanPtr &bean, PLFileMangerCollectionViewCell *cell);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutItems();

    QWidget *content_ = nullptr;
    QList<Section> sections_;
    QHash<PLFileBean *, PLFileMangerCollectionViewCell *> cells_;
    QList<PLCollectionHeaderReusableView *> headers_;
    int reloadCount_ = 0;
};
