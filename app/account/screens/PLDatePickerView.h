#pragma once
// The validity-end picker of the share screen: five list columns (year, month, day, hour, minute)
// that start at now + 30 days. The day column follows the selected month and year (29 days in a
// February of a leap year). Confirm hands "yyyy-MM-dd HH:mm" to the delegate.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

class QListWidget;
class QPushButton;

class PLDatePickerViewDelegate {
public:
    virtual ~PLDatePickerViewDelegate() = default;
    virtual void datePickerTureWithTimeString(const QString &timeString) = 0;
    virtual void datePickerCancel() = 0;
};

class PLDatePickerView : public QWidget {
    Q_OBJECT

public:
    enum Component {
        kYear = 0,
        kMonth,
        kDay,
        kHour,
        kMinute,
        kComponentCount
    };
    static constexpr int kFirstYear = 1970;
    static constexpr int kLastYear = 2050;

    static PLDatePickerView *instanceView(QWidget *parent = nullptr);

    PLDatePickerViewDelegate *delegate() const { return delegate_; }
    void setDelegate(PLDatePickerViewDelegate *delegate) { delegate_ = delegate; }

    // Fills the columns and selects now + 30 days.
    void startPicker();
    // Selects the date's values (a value missing from its column selects nothing there).
    void selectDate(const QDateTime &date);
    int numberOfRowsInComponent(int component) const;
    // A choice of the user: year or month records the row and reloads; a day reloads; hour and
    // minute change nothing else.
    void didSelectRow(int row, int component);
    void actionDone();
    void onCancelButtonClick();

    QListWidget *wheel(int component) const { return wheels_.at(component); }
    // The text of the column's selected row (empty when none).
    QString selectedText(int component) const;

    QStringList yearArray;
    QStringList monthArray;
    QStringList daysArray;
    QStringList hoursArray;
    QStringList minutesArray;
    int32_t selectedYearRow = 0;
    int32_t selectedMonthRow = 0;
    QPushButton *cancelButton = nullptr;
    QPushButton *trueButton = nullptr;

private:
    explicit PLDatePickerView(QWidget *parent);
    const QStringList &texts(int component) const;
    void reloadAllComponents();
    void selectRow(int component, int row);

    std::array<QListWidget *, kComponentCount> wheels_{};
    PLDatePickerViewDelegate *delegate_ = nullptr;
    bool reloading_ = false;
};
