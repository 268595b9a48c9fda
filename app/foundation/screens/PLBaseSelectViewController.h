#pragma once
// A single-choice list: the opener sets the display texts, the chosen row, the title and a delegate
// before pushing it; a click on a row tells the delegate and goes back.

#include "foundation/screens/PLBaseViewController.h"

#include <QStringList>

#include <cstdint>

class QListWidget;

class PLBaseSelectViewDelegate {
public:
    virtual ~PLBaseSelectViewDelegate() = default;
    virtual void didSelectRow(int64_t row) = 0;
};

class PLBaseSelectViewController : public PLBaseViewController {
    Q_OBJECT

public:
    explicit PLBaseSelectViewController(QWidget *parent = nullptr);

    int32_t selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int32_t index) { selectedIndex_ = index; }
    PLBaseSelectViewDelegate *delegate() const { return delegate_; }
    void setDelegate(PLBaseSelectViewDelegate *delegate) { delegate_ = delegate; }
    const QStringList &stringList() const { return stringList_; }
    void setStringList(const QStringList &list) { stringList_ = list; }
    const QString &navigationTitle() const { return navigationTitle_; }
    void setNavigationTitle(const QString &title) { navigationTitle_ = title; }
    QListWidget *tableView() const { return tableView_; }

    // Whether a row shows the tick.
    bool isRowTicked(int row) const;
    // What a click on the row does.
    void selectRow(int row);

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;
    void loadData() override;

private:
    int32_t selectedIndex_ = 0;
    PLBaseSelectViewDelegate *delegate_ = nullptr;
    QStringList stringList_;
    QString navigationTitle_;
    QListWidget *tableView_ = nullptr;
};
