#pragma once
// The preset picker of the PTZ panel: a title, three digit columns (0-9 each) and OK / cancel. OK
// hands the three digits as one number (0 to 999; 0, 0, 7 gives 7) to the delegate.

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class QListWidget;
class QPushButton;

class PLPTZPresetViewDelegate {
public:
    virtual ~PLPTZPresetViewDelegate() = default;
    virtual void getPresetWithNumber(int64_t number) = 0;
    virtual void ptzCancelBtnClicked() = 0;
};

class PLPTZPresetView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kComponents = 3;
    static constexpr int kRows = 10;
    static constexpr int kRowHeight = 39;

    explicit PLPTZPresetView(QWidget *parent = nullptr);
    static PLPTZPresetView *instanceView(QWidget *parent) { return new PLPTZPresetView(parent); }

    void setDelegate(PLPTZPresetViewDelegate *delegate) { delegate_ = delegate; }
    // The picker: component 0 is the hundreds.
    void selectRow(int component, int row);
    int selectedRow(int component) const;
    QListWidget *pickerColumn(int component) const { return columns_[static_cast<size_t>(component)]; }
    QPushButton *trueButton() const { return trueButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

    void onClickOk();
    void onClickCancel();

private:
    PLPTZPresetViewDelegate *delegate_ = nullptr;
    QLabel *presetTitleLabel_ = nullptr;
    QPushButton *trueButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    std::array<QListWidget *, kComponents> columns_{};
};
