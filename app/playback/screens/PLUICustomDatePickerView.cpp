/*
 * Keeps a date and time in six line edits and rewrites their texts on button presses, on leaving a
 * field and on confirming. Typing passes through FieldValidator, which checks form only; ranges
 * are enforced once a field is left. A plus or minus press on a field at its limit recurses into
 * the larger unit before writing the field itself. These paths end by copying the texts into the
 * two labels, since write and setText leave the labels alone. Confirming corrects the fields,
 * checks the range and only then tells the delegate.
 */
#include "playback/screens/PLUICustomDatePickerView.h"

#include "foundation/PLDateUtil.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/widgets/TOBRToast.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>


namespace {

// Answers only Acceptable or Invalid. An empty field is Acceptable, so QLineEdit still emits
// editingFinished for it and the correction can fill it in.
class FieldValidator : public QValidator {
public:
    FieldValidator(PLUICustomDatePickerView::Field field, QObject *parent) : QValidator(parent), field_(field) {}
    State validate(QString &input, int &) const override
    {
        return PLUICustomDatePickerView::acceptsText(field_, input) ? Acceptable : Invalid;
    }

private:
    PLUICustomDatePickerView::Field field_;
};

// The next larger unit of a field (the year has none).
PLUICustomDatePickerView::Field larger(PLUICustomDatePickerView::Field field)
{
    // Relies on the enum running from Year to Second. Year must not be passed, as it would give
    // -1; callers pass Hour, Minute or Second.
    return static_cast<PLUICustomDatePickerView::Field>(field - 1);
}

} // namespace

// Makes a new picker on each call, owned by the parent if one is given. The six fields stay empty
// until initDate or setText fills them.
PLUICustomDatePickerView *PLUICustomDatePickerView::instanceDatePickerView(QWidget *parent)
{
    return new PLUICustomDatePickerView(parent);
}

PLUICustomDatePickerView::PLUICustomDatePickerView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLUICustomDatePickerView"));
    setAttribute(Qt::WA_StyledBackground);
    // The object name in the selector keeps the border off the child widgets; a QWidget subclass
    // needs WA_StyledBackground to paint it.
    setStyleSheet(QStringLiteral("#PLUICustomDatePickerView { background: white; border: 1px solid #cccccc; }"));
    resize(kWidth, kHeight);
    auto *root = new QVBoxLayout(this);
    myYearTimeLabel_ = new QLabel(this);
    myHourTimeLabel_ = new QLabel(this);
    for (QLabel *label : {myYearTimeLabel_, myHourTimeLabel_}) {
        label->setAlignment(Qt::AlignCenter);
        root->addWidget(label);
    }
    auto *grid = new QGridLayout;
    // What a screen reader says for each field and its two buttons.
    static const char *const kFieldNames[kFieldCount] = {"年", "月", "日", "时", "分", "秒"};
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        // Integer division gives each group of three fields its own three grid rows: Minute (4)
        // gets row 3, column 1, so its plus, text and minus sit in rows 3, 4 and 5.
        const int row = i / 3 * 3;
        const int column = i % 3;
        addButtons_[i] = new QPushButton(QStringLiteral("+"), this);
        fields_[i] = new QLineEdit(this);
        cutbackButtons_[i] = new QPushButton(QStringLiteral("-"), this);
        fields_[i]->setAlignment(Qt::AlignCenter);
        fields_[i]->setValidator(new FieldValidator(field, fields_[i]));
        fields_[i]->setInputMethodHints(Qt::ImhDigitsOnly);
        const QString name = PLLocalizedString(kFieldNames[i]);
        fields_[i]->setAccessibleName(name);
        addButtons_[i]->setAccessibleName(PLLocalizedString("%1加一").arg(name));
        cutbackButtons_[i]->setAccessibleName(PLLocalizedString("%1减一").arg(name));
        grid->addWidget(addButtons_[i], row, column);
        grid->addWidget(fields_[i], row + 1, column);
        grid->addWidget(cutbackButtons_[i], row + 2, column);
        connect(addButtons_[i], &QPushButton::clicked, this, [this, field] { onAddClick(field); });
        connect(cutbackButtons_[i], &QPushButton::clicked, this, [this, field] { onCutbackClick(field); });
        connect(fields_[i], &QLineEdit::editingFinished, this, [this, field] { textFieldDidEndEditing(field); });
        connect(fields_[i], &QLineEdit::returnPressed, fields_[i], [this, i] { fields_[i]->clearFocus(); });
    }
    root->addLayout(grid, 1);
    auto *buttons = new QHBoxLayout;
    cancelButton_ = new QPushButton(PLLocalizedString("取消"), this);
    trueButton_ = new QPushButton(PLLocalizedString("确定"), this);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(trueButton_);
    root->addLayout(buttons);
    connect(cancelButton_, &QPushButton::clicked, this, &PLUICustomDatePickerView::onCancelClick);
    connect(trueButton_, &QPushButton::clicked, this, &PLUICustomDatePickerView::onTureCllick);
}

QString PLUICustomDatePickerView::text(Field field) const
{
    return fields_[field]->text();
}

void PLUICustomDatePickerView::setText(Field field, const QString &text)
{
    fields_[field]->setText(text);
}

int PLUICustomDatePickerView::value(Field field) const
{
    // Empty text reads as 0, so callers that must tell the two apart also test the text.
    return text(field).toInt();
}

void PLUICustomDatePickerView::write(Field field, long number)
{
    setText(field, field == Year ? QString::number(number) : getDateStringWithNumber(number));
}

void PLUICustomDatePickerView::initDate()
{
    write(Year, PLDateUtil::getYearNumber());
    write(Month, PLDateUtil::getMonthNumber());
    write(Day, PLDateUtil::getDayNumber());
    write(Hour, PLDateUtil::getHourNumber());
    write(Minute, PLDateUtil::getMinuteNumber());
    write(Second, PLDateUtil::getSecondNumber());
    // One refresh after all six writes is enough, because write does not touch the labels.
    refreshYearMonthDayAndHourMinuteSecond();
}

QString PLUICustomDatePickerView::getDateStringWithNumber(long number)
{
    return number < 10 ? QStringLiteral("0%1").arg(number) : QString::number(number);
}

int PLUICustomDatePickerView::getDaysWithYear(const QString &year, const QString &month)
{
    return PLDateUtil::getDaysInMonthWithYear(year.toInt(), month.toInt());
}

QString PLUICustomDatePickerView::refreshDaysWithYear(const QString &year, const QString &month) const
{
    // The result depends on the day field as well as the arguments: with April, 15 stays 15, while
    // 28 or 31 becomes 30.
    if (value(Day) < 28) {
        return text(Day);
    }
    return QString::number(getDaysWithYear(year, month));
}

bool PLUICustomDatePickerView::acceptsText(Field field, const QString &text)
{
    const int most = field == Year ? 4 : 2;
    if (text.size() > most) {
        return false;
    }
    for (const QChar c : text) {
        // Compares with ASCII digits, so digits of other scripts are refused. Empty text skips the
        // loop and is accepted, which lets the user clear a field.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

void PLUICustomDatePickerView::onAddClick(Field field)
{
    const int v = value(field);
    switch (field) {
    case Year:
        write(Year, v + 1);
        setText(Day, refreshDaysWithYear(text(Year), text(Month)));
        break;
    case Month:
        if (v < 12) {
            write(Month, v + 1);
        } else {
            // The year step fits the day to December; the day is fitted again below for January,
            // so 30 December 2026 ends on 31 January 2027.
            onAddClick(Year);
            write(Month, 1);
        }
        setText(Day, refreshDaysWithYear(text(Year), text(Month)));
        break;
    case Day:
        if (v < getDaysWithYear(text(Year), text(Month))) {
            write(Day, v + 1);
        } else {
            // The month step may rewrite the day, so the 1 is written after it: 31 January 2026
            // passes through 28 February and ends on 1 February.
            onAddClick(Month);
            write(Day, 1);
        }
        break;
    case Hour:
    case Minute:
    case Second: {
        const int last = field == Hour ? 23 : 59;
        if (v < last) {
            write(field, v + 1);
        } else {
            // The carry can run through every unit: one second added to 2026-12-31 23:59:59 gives
            // 2027-01-01 00:00:00.
            onAddClick(larger(field));
            write(field, 0);
        }
        break;
    }
    }
    // Nested calls refresh too, but the outermost one runs last, after the final write.
    refreshYearMonthDayAndHourMinuteSecond();
}

void PLUICustomDatePickerView::onCutbackClick(Field field)
{
    const int v = value(field);
    switch (field) {
    case Year:
        write(Year, v - 1);
        // Month 0 or empty has no length, and refreshDaysWithYear would turn a day from 28 on into
        // 0, so 31 is used.
        setText(Day, value(Month) == 0 ? QStringLiteral("31") : refreshDaysWithYear(text(Year), text(Month)));
        break;
    case Month:
        if (v > 1) {
            write(Month, v - 1);
            setText(Day, refreshDaysWithYear(text(Year), text(Month)));
        } else {
            // January goes back to 31 December of the year before, whatever its day.
            write(Year, value(Year) - 1);
            write(Month, 12);
            setText(Day, QStringLiteral("31"));
        }
        break;
    case Day:
        if (v > 1) {
            write(Day, v - 1);
        } else {
            onCutbackClick(Month);
            // Needs the month already stepped back: 1 March 2024 first becomes 1 February, whose
            // length then gives 29.
            write(Day, getDaysWithYear(text(Year), text(Month)));
        }
        break;
    case Hour:
    case Minute:
    case Second: {
        const int last = field == Hour ? 23 : 59;
        if (v > 0) {
            write(field, v - 1);
        } else {
            // Borrows before writing the field: one second off 2026-03-01 00:00:00 gives
            // 2026-02-28 23:59:59.
            onCutbackClick(larger(field));
            write(field, last);
        }
        break;
    }
    }
    refreshYearMonthDayAndHourMinuteSecond();
}

// Clamps values that are too large and fills empty fields from PLDateUtil. Zero counts as missing
// for year, month and day but is a valid hour, minute or second. Writing the value back also pads
// it, so month 3 becomes 03.
void PLUICustomDatePickerView::textFieldDidEndEditing(Field field)
{
    const bool empty = text(field).isEmpty();
    const int v = value(field);
    switch (field) {
    case Year:
        if (empty || v == 0) {
            write(Year, PLDateUtil::getYearNumber());
        }
        break;
    case Month:
        write(Month, v > 12 ? 12 : (empty || v == 0) ? PLDateUtil::getMonthNumber() : v);
        break;
    case Day: {
        const int days = getDaysWithYear(text(Year), text(Month));
        // The days > 0 test keeps a day typed while the month is empty, when the length is 0;
        // otherwise 31 in February 2026 becomes 28.
        write(Day, v > days && days > 0 ? days : (empty || v == 0) ? PLDateUtil::getDayNumber() : v);
        break;
    }
    case Hour:
        write(Hour, v > 23 ? 23 : empty ? PLDateUtil::getHourNumber() : v);
        break;
    case Minute:
    case Second: {
        // Both fields are corrected when either is left.
        const bool minuteEmpty = text(Minute).isEmpty();
        const bool secondEmpty = text(Second).isEmpty();
        const int minute = value(Minute);
        const int second = value(Second);
        write(Minute, minute > 59 ? 59 : minuteEmpty ? PLDateUtil::getMinuteNumber() : minute);
        write(Second, second > 59 ? 59 : secondEmpty ? PLDateUtil::getSecondNumber() : second);
        break;
    }
    }
    refreshYearMonthDayAndHourMinuteSecond();
}

void PLUICustomDatePickerView::refreshYearMonthDayAndHourMinuteSecond()
{
    myYearTimeLabel_->setText(QStringLiteral("%1/%2/%3").arg(text(Year), text(Month), text(Day)));
    myHourTimeLabel_->setText(QStringLiteral("%1:%2:%3").arg(text(Hour), text(Minute), text(Second)));
}

void PLUICustomDatePickerView::onCancelClick()
{
    if (delegate_) {
        delegate_->cancelDatePicker();
    }
}

void PLUICustomDatePickerView::onTureCllick()
{
    // Every field as it would be after leaving it: a day past the month's end (31 February) is cut
    // to the month's last day instead of running on into the next month.
    for (const Field field : {Year, Month, Day, Hour, Minute}) {
        // Year and Month come before Day because its limit is read from them. Second is not
        // listed, as the Minute case corrects both.
        textFieldDidEndEditing(field);
    }
    PLDateComponents components;
    components.year = value(Year);
    components.month = value(Month);
    components.day = value(Day);
    components.hour = value(Hour);
    components.minute = value(Minute);
    components.second = value(Second);
    const QString time = PLPublicUtil::getDateStringwithComponents(components);
    // The recorder searches with 32-bit seconds since 1970.
    const QDateTime date = PLPublicUtil::getDateWithGregorianDateString(time);
    // 2037 is the last whole year that signed 32-bit seconds can hold. A refused time leaves the
    // fields as corrected, and the delegate hears nothing.
    if (!date.isValid() || date.toSecsSinceEpoch() < 0 || time.left(4).toInt() > kLastYear) {
        TOBRToast::showWarnWithText(PLLocalizedString(kOutOfRangeText));
        return;
    }
    if (delegate_) {
        delegate_->tureDatePickerWithTime(time);
    }
}
