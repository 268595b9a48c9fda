#pragma once
// A single-choice list: it takes the display texts, the chosen row, the title and a delegate
// (PLSelectArguments); a click on a row tells the delegate and goes back.

#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QStringList>

#include <cstdint>

class QListWidget;

class PLBaseSelectViewDelegate {
public:
    virtual ~PLBaseSelectViewDelegate() = default;
    virtual void didSelectRow(int64_t row) = 0;
};

struct PLSelectArguments {
    QStringList choices; // display texts, shown as they are
    int32_t selectedIndex = 0;
    QString title;
    PLBaseSelectViewDelegate *delegate = nullptr;
};

class PLBaseSelectViewController : public PLBaseViewController, public PLScreenTakes<PLSelectArguments> {
    Q_OBJECT

public:
    explicit PLBaseSelectViewController(QWidget *parent = nullptr);

    void takeArguments(const PLSelectArguments &arguments) override;

    int32_t selectedIndex() const { return selectedIndex_; }
    PLBaseSelectViewDelegate *delegate() const { return delegate_; }
    const QStringList &stringList() const { return stringList_; }
    const QString &navigationTitle() const { return navigationTitle_; }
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
