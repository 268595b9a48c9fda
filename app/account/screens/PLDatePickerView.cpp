/*
 * Shows a date and time as five lists and hands the chosen values to a delegate as text. The texts
 * are set by startPicker; after that only the number of day rows changes, worked out from
 * selectedYearRow and selectedMonthRow. A user's choice arrives through didSelectRow and a date
 * set by code through selectDate, and both use reloadAllComponents to fit the day list. reloading_
 * is true while code moves a selection, so that such a move is not taken for a user's choice.
 */
#include "account/screens/PLDatePickerView.h"

#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int64_t kInitialOffsetSeconds = 2592000; // 30 days
constexpr int kRowWidth = 50;
constexpr int kRowHeight = 60;
constexpr int kFontPixelSize = 15;

// Pads with zeros to the given width: numbers(0, 23, 2) gives "00" to "23". selectDate finds its
// rows by comparing text, so its padding has to match the widths used here.
QStringList numbers(int first, int last, int width)
{
    QStringList list;
    for (int i = first; i <= last; ++i) {
        list << QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0'));
    }
    return list;
}

bool isLeapYear(int year)
{
    return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
}
} // namespace

// The constructor leaves the lists empty; the private constructor and this method together ensure
// that a picker is filled before a caller gets it.
PLDatePickerView *PLDatePickerView::instanceView(QWidget *parent)
{
    auto *view = new PLDatePickerView(parent);
    view->startPicker();
    return view;
}

PLDatePickerView::PLDatePickerView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    cancelButton = new QPushButton(PLLocalizedString("取消"), this);
    trueButton = new QPushButton(PLLocalizedString("确定"), this);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(trueButton);
    layout->addLayout(buttons);
    auto *columns = new QHBoxLayout;
    for (int c = 0; c < kComponentCount; ++c) {
        auto *list = new QListWidget(this);
        list->setStyleSheet(
            QStringLiteral("QListWidget { background: white; color: black; font-size: %1px; }").arg(kFontPixelSize));
        list->setMinimumWidth(kRowWidth);
        wheels_[c] = list;
        columns->addWidget(list);
        connect(list, &QListWidget::currentRowChanged, this, [this, c](int row) {
            // Row -1 means that the list has no current row. Dropping changes made under
            // reloading_ also keeps reloadAllComponents from being entered again through
            // didSelectRow while it trims a list.
            if (!reloading_ && row >= 0) {
                didSelectRow(row, c);
            }
        });
    }
    layout->addLayout(columns, 1);
    connect(cancelButton, &QPushButton::clicked, this, &PLDatePickerView::onCancelButtonClick);
    connect(trueButton, &QPushButton::clicked, this, &PLDatePickerView::actionDone);
}

const QStringList &PLDatePickerView::texts(int component) const
{
    switch (component) {
    case kYear:
        return yearArray;
    case kMonth:
        return monthArray;
    case kDay:
        return daysArray;
    case kHour:
        return hoursArray;
    default:
        return minutesArray;
    }
}

void PLDatePickerView::startPicker()
{
    // The desktop's calendar is the Gregorian one.
    yearArray = numbers(kFirstYear, kLastYear, 4);
    monthArray = numbers(1, 12, 2);
    daysArray = numbers(1, 31, 2);
    hoursArray = numbers(0, 23, 2);
    minutesArray = numbers(0, 59, 2);
    // The lists need their rows before selectDate can choose among them.
    reloadAllComponents();
    selectDate(SystemEnvironment::now().addSecs(kInitialOffsetSeconds));
}

void PLDatePickerView::selectDate(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const QString values[kComponentCount] = {QStringLiteral("%1").arg(local.date().year(), 4, 10, QLatin1Char('0')),
                                             QStringLiteral("%1").arg(local.date().month(), 2, 10, QLatin1Char('0')),
                                             QStringLiteral("%1").arg(local.date().day(), 2, 10, QLatin1Char('0')),
                                             QStringLiteral("%1").arg(local.time().hour(), 2, 10, QLatin1Char('0')),
                                             QStringLiteral("%1").arg(local.time().minute(), 2, 10, QLatin1Char('0'))};
    // Year and month first, so that the day column has its length before the day is chosen.
    for (int c = 0; c < kComponentCount; ++c) {
        // The row is the position of the padded text, so the year 2024 is row 54. A year outside
        // 1970 to 2050 is logged and leaves the year column as it was, while the other columns
        // still move to their values.
        const int row = static_cast<int>(texts(c).indexOf(values[c]));
        if (row < 0) {
            TOBRLogger::logger()->info("date picker: {} not in column {}", values[c].toStdString(), c);
            continue;
        }
        if (c == kYear) {
            selectedYearRow = row;
        } else if (c == kMonth) {
            selectedMonthRow = row;
        }
        reloadAllComponents();
        selectRow(c, row);
    }
}

int PLDatePickerView::numberOfRowsInComponent(int component) const
{
    switch (component) {
    case kYear:
        return static_cast<int>(yearArray.size());
    case kMonth:
        return static_cast<int>(monthArray.size());
    case kDay: {
        // Month rows count from 0, so row 1 is February. Rows 3, 5, 8 and 10 (April, June,
        // September, November) fall to the default of 30 days.
        switch (selectedMonthRow) {
        case 0:
        case 2:
        case 4:
        case 6:
        case 7:
        case 9:
        case 11:
            return 31;
        case 1: {
            const int year = selectedYearRow < yearArray.size() ? yearArray.at(selectedYearRow).toInt() : 0;
            return isLeapYear(year) ? 29 : 28;
        }
        default:
            return 30;
        }
    }
    case kHour:
        return 24;
    case kMinute:
        return 60;
    default:
        return 0;
    }
}

void PLDatePickerView::didSelectRow(int row, int component)
{
    if (component == kYear) {
        selectedYearRow = row;
        reloadAllComponents();
    } else if (component == kMonth) {
        selectedMonthRow = row;
        reloadAllComponents();
    } else if (component == kDay) {
        reloadAllComponents();
    }
}

void PLDatePickerView::selectRow(int component, int row)
{
    QListWidget *list = wheels_[component];
    // The signal is held back because selectDate has already recorded the year or month row and
    // reloaded the lists.
    reloading_ = true;
    list->setCurrentRow(row);
    list->scrollToItem(list->currentItem());
    reloading_ = false;
}

// Changes the lists only at their end, so rows that stay keep their item and selection. With day
// 31 selected (row 30), a change to February 2024 cuts the list to 29 rows and the selection moves
// to row 28, day 29. Going on to March adds the rows again but leaves day 29 selected.
void PLDatePickerView::reloadAllComponents()
{
    reloading_ = true;
    for (int c = 0; c < kComponentCount; ++c) {
        QListWidget *list = wheels_[c];
        const int selected = list->currentRow();
        const int rows = numberOfRowsInComponent(c);
        while (list->count() > rows) {
            delete list->takeItem(list->count() - 1);
        }
        const QStringList &source = texts(c);
        for (int r = list->count(); r < rows && r < source.size(); ++r) {
            auto *item = new QListWidgetItem(source.at(r), list);
            item->setTextAlignment(Qt::AlignCenter);
            item->setSizeHint(QSize(kRowWidth, kRowHeight));
        }
        // The selection stays within the column.
        if (selected >= list->count() && list->count() > 0) {
            list->setCurrentRow(list->count() - 1);
        }
    }
    reloading_ = false;
}

QString PLDatePickerView::selectedText(int component) const
{
    const QListWidgetItem *item = wheels_[component]->currentItem();
    return item ? item->text() : QString();
}

void PLDatePickerView::actionDone()
{
    // The delegate is a plain pointer that the picker does not own, so it has to stay alive while
    // it is set. The picker does not close itself; that is left to the delegate, here and on
    // cancel.
    if (delegate_) {
        delegate_->datePickerTureWithTimeString(QStringLiteral("%1-%2-%3 %4:%5")
                                                    .arg(selectedText(kYear), selectedText(kMonth), selectedText(kDay),
                                                         selectedText(kHour), selectedText(kMinute)));
    }
}

void PLDatePickerView::onCancelButtonClick()
{
    if (delegate_) {
        delegate_->datePickerCancel();
    }
}
