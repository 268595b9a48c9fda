#pragma once
// What the event list decides, apart from its screen: its rows (the stored events a list shows,
// newest first, each with its tick), the unread count and the menu's badge it drives, marking
// events read and deleting them. The screen draws the rows and hands the user's choices here.

#include "devices/model/PLAlarmEventBean.h"

#include <QObject>

#include <cstdint>
#include <vector>

class PLAlarmEventDao;

struct PLAlarmEventControlBean {
    bool isChecked = false;
};

class PLAlarmEventListModel : public QObject {
    Q_OBJECT

public:
    explicit PLAlarmEventListModel(PLAlarmEventDao &events, QObject *parent = nullptr);

    // The rows, and each row's tick at the same index.
    const std::vector<PLAlarmEventBean> &dataList() const { return dataList_; }
    const std::vector<PLAlarmEventControlBean> &controlList() const { return controlList_; }
    bool isEmpty() const { return dataList_.empty(); }
    int unreadCount() const;

    // The menu's badge for `unread` unread events: EVENT_HAS_NEW_ALARM, or EVENT_NO_NEW_ALARM for none.
    static void announceUnread(int64_t unread);

    // The events read from the store become the rows, each event keeping its tick; the same events
    // as shown leave the rows untouched (no rowsChanged). The count is announced either way.
    void show(std::vector<PLAlarmEventBean> list);
    // show() of what the store lists now.
    void reload();

    void setTicked(int row, bool ticked);
    void tickAll(bool ticked);
    // The ticked events, in list order.
    std::vector<PLAlarmEventBean> tickedEvents() const;

    // The ticked events are stored read.
    void markTickedRead();
    // The row's event is stored read; false when there is no such row. A store that cannot write
    // leaves the row unread.
    bool markRead(int row);
    // The events are soft-deleted and their rows go (an event no longer listed is deleted all the same).
    void deleteEvents(std::vector<PLAlarmEventBean> events);
    // One event; false, with its row kept, when the store cannot delete it.
    bool deleteEvent(PLAlarmEventBean event);

signals:
    // The rows, their read marks or their ticks changed: the list is drawn again.
    void rowsChanged();
    // After each change and each reload: the unread count the title shows (the badge has been told).
    void unreadCountChanged(int unread);

private:
    void dropRowOf(const PLAlarmEventBean &event);
    void changed(bool rows);

    PLAlarmEventDao &events_;
    std::vector<PLAlarmEventBean> dataList_;
    std::vector<PLAlarmEventControlBean> controlList_;
};
