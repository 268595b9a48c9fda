/*
 * Holds the shown events and their ticks in two vectors of equal length, where index i of one
 * belongs to index i of the other; show() replaces both and dropRowOf() erases from both. The
 * user's choices reach the store through events_, and changed() then tells the listeners and the
 * badge. Rows are matched to events by rowid, not by position, because a reload can move them.
 */
#include "devices/model/PLAlarmEventListModel.h"

#include "devices/model/PLAlarmEventDao.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"

PLAlarmEventListModel::PLAlarmEventListModel(PLAlarmEventDao &events, QObject *parent)
    : QObject(parent), events_(events)
{}

int PLAlarmEventListModel::unreadCount() const
{
    int count = 0;
    for (const PLAlarmEventBean &event : dataList_) {
        count += event.read ? 0 : 1;
    }
    return count;
}

void PLAlarmEventListModel::announceUnread(int64_t unread)
{
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(unread > 0 ? EVENT_HAS_NEW_ALARM : EVENT_NO_NEW_ALARM));
}

void PLAlarmEventListModel::changed(bool rows)
{
    if (rows) {
        emit rowsChanged();
    }
    const int unread = unreadCount();
    announceUnread(unread);
    emit unreadCountChanged(unread);
}

void PLAlarmEventListModel::show(std::vector<PLAlarmEventBean> list)
{
    // Every pull of a device answers with the events of its last day, stored or not, and the list is
    // read again after each: the same events leave the rows as they are (a screen reader keeps the
    // row it stands on), and the ticks go with their events, not with the reload.
    if (list == dataList_) {
        changed(false);
        return;
    }
    // Builds the ticks for the new rows from the old ones, so it has to run before dataList_ is
    // replaced. With rowid 7 ticked at index 0, a new list of rowids 9, 7 gives unticked, ticked;
    // an event that left the list loses its tick.
    std::vector<PLAlarmEventControlBean> controls(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = 0; j < dataList_.size(); ++j) {
            if (dataList_[j].rowid == list[i].rowid) {
                controls[i] = controlList_[j];
                break;
            }
        }
    }
    dataList_ = std::move(list);
    controlList_ = std::move(controls);
    changed(true);
}

void PLAlarmEventListModel::reload()
{
    show(events_.queryAllAlarmEventList());
}

void PLAlarmEventListModel::setTicked(int row, bool ticked)
{
    // The negative test comes before the cast, since -1 as size_t would become a huge index. Rows
    // out of range are ignored.
    if (row >= 0 && row < static_cast<int>(controlList_.size())) {
        controlList_[static_cast<size_t>(row)].isChecked = ticked;
    }
}

void PLAlarmEventListModel::tickAll(bool ticked)
{
    for (PLAlarmEventControlBean &control : controlList_) {
        control.isChecked = ticked;
    }
    emit rowsChanged();
}

std::vector<PLAlarmEventBean> PLAlarmEventListModel::tickedEvents() const
{
    std::vector<PLAlarmEventBean> ticked;
    for (size_t i = 0; i < dataList_.size(); ++i) {
        if (controlList_[i].isChecked) {
            ticked.push_back(dataList_[i]);
        }
    }
    return ticked;
}

void PLAlarmEventListModel::markTickedRead()
{
    std::vector<PLAlarmEventBean> ticked;
    for (size_t i = 0; i < dataList_.size(); ++i) {
        if (controlList_[i].isChecked) {
            dataList_[i].read = true;
            ticked.push_back(dataList_[i]);
        }
    }
    events_.updateAlarmEventList(ticked);
    changed(true);
}

bool PLAlarmEventListModel::markRead(int row)
{
    if (row < 0 || row >= static_cast<int>(dataList_.size())) {
        return false;
    }
    // The change is made on a copy, so a failed write leaves the shown row and the count as they
    // were. The true at the end means that the row exists, not that the write succeeded.
    PLAlarmEventBean event = dataList_[static_cast<size_t>(row)];
    event.read = true;
    if (events_.updateAlarmEvent(event)) {
        dataList_[static_cast<size_t>(row)].read = true;
        changed(true);
    }
    return true;
}

void PLAlarmEventListModel::dropRowOf(const PLAlarmEventBean &event)
{
    for (size_t i = 0; i < dataList_.size(); ++i) {
        if (dataList_[i].rowid == event.rowid) {
            dataList_.erase(dataList_.begin() + static_cast<std::ptrdiff_t>(i));
            controlList_.erase(controlList_.begin() + static_cast<std::ptrdiff_t>(i));
            // Both vectors have shifted after the erase, so the loop ends at the first match. An
            // event without a row changes nothing.
            return;
        }
    }
}

void PLAlarmEventListModel::deleteEvents(std::vector<PLAlarmEventBean> events)
{
    events_.softDeleteAlarmEventList(events);
    for (const PLAlarmEventBean &event : events) {
        dropRowOf(event);
    }
    changed(true);
}

// The event is taken by value: dropRowOf() compares against it while erasing from dataList_, and a
// reference into that vector would not survive this.
bool PLAlarmEventListModel::deleteEvent(PLAlarmEventBean event)
{
    if (!events_.softDeleteAlarmEvent(event)) {
        return false;
    }
    dropRowOf(event);
    changed(true);
    return true;
}
