#pragma once
// The date-time picker of the playback chooser and the playback screen: six fields (year, month,
// day, hour, minute, second) with a plus and a minus button each, a confirm and a cancel button.
// The six texts are the picker's whole state. The buttons carry into the next larger unit so a
// press from a valid date ends on a valid date; a field left by the user is corrected on its own.
// The owner hides the panel; the picker only tells its delegate.

#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

class PLUICustomDatePickerViewDelegate {
public:
    virtual ~PLUICustomDatePickerViewDelegate() = default;
    // The picked time, "yyyy-MM-dd HH:mm:ss".
    virtual void tureDatePickerWithTime(const QString &time) = 0;
    virtual void cancelDatePicker() = 0;
};

class PLUICustomDatePickerView : public QWidget {
    Q_OBJECT

public:
    enum Field {
        Year,
        Month,
        Day,
        Hour,
        Minute,
        Second
    };
    static constexpr int kFieldCount = 6;
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 370;
    static constexpr double kLookBackSeconds = 14400;
    // The recorder's search times are 32-bit seconds since 1970.
    static constexpr int kFirstYear = 1970;
    static constexpr int kLastYear = 2037;
    static constexpr const char *kOutOfRangeText = "请选择1970年至2037年之间的时间";

    static PLUICustomDatePickerView *instanceDatePickerView(QWidget *parent = nullptr);

    void setDelegate(PLUICustomDatePickerViewDelegate *delegate) { delegate_ = delegate; }

    // The moment four hours before now.
    void initDate();

    QLineEdit *textField(Field field) const { return fields_[field]; }
    QString text(Field field) const;
    void setText(Field field, const QString &text);
    QPushButton *addButton(Field field) const { return addButtons_[field]; }
    QPushButton *cutbackButton(Field field) const { return cutbackButtons_[field]; }
    QPushButton *trueButton() const { return trueButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QLabel *myYearTimeLabel() const { return myYearTimeLabel_; }
    QLabel *myHourTimeLabel() const { return myHourTimeLabel_; }

    // The plus and minus buttons.
    void onAddClick(Field field);
    void onCutbackClick(Field field);
    // Whether a field may read `text` while the user types: digits only, no more than four year
    // digits or two of any other field (letters, a fifth year digit, a third month digit are refused).
    static bool acceptsText(Field field, const QString &text);
    // The correction of a field the user left.
    void textFieldDidEndEditing(Field field);
    void onTureCllick();
    void onCancelClick();

    static QString getDateStringWithNumber(long number);
    // Month length, 0 outside 1..12.
    static int getDaysWithYear(const QString &year, const QString &month);
    // The day text suited to the month: from 28 on it becomes the month's last day.
    QString refreshDaysWithYear(const QString &year, const QString &month) const;

private:
    explicit PLUICustomDatePickerView(QWidget *parent);
    int value(Field field) const;
    void write(Field field, long number);
    void refreshYearMonthDayAndHourMinuteSecond();

    PLUICustomDatePickerViewDelegate *delegate_ = nullptr;
    std::array<QLineEdit *, kFieldCount> fields_{};
    std::array<QPushButton *, kFieldCount> addButtons_{};
    std::array<QPushButton *, kFieldCount> cutbackButtons_{};
    QLabel *myYearTimeLabel_ = nullptr;
    QLabel *myHourTimeLabel_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *trueButton_ = nullptr;
};
