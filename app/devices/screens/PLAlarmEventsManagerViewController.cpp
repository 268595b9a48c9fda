/*
 * Shows the stored alarm events as a list that can be refreshed, ticked, marked read, deleted,
 * mailed, or opened as live view or playback. The events and their ticks live in model_; its
 * rowsChanged signal rebuilds the rows and its unreadCountChanged signal updates the title and the
 * empty state, so the handlers here change the model and leave the widgets to follow. Slow work
 * goes through runInBackground, which brings the result back to the main thread and drops it if
 * the screen is gone. Rows report clicks by row number, which is valid just until the next reload,
 * so anything that waits keeps the event or channel itself.
 */
#include "devices/screens/PLAlarmEventsManagerViewController.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLScreenMap.h"
#include "devices/screens/PLDeviceScreenArguments.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/XdgEmailComposer.h"
#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace {

constexpr const char *kNothingTicked = "您未选择任何项目！";
constexpr const char *kNoChannel = "通道不存在！";
constexpr const char *kDeleteFailed = "删除数据失败";
constexpr const char *kMailSubject = "文件分享";
// Playback starts this many seconds before the event, so that the recording shows what led up to
// it.
constexpr int kAlarmLeadSeconds = 5;

// Null stands for the shared XdgEmailComposer. The pointer is not owned, so whoever installs a
// composer keeps it alive until another or null is installed.
MessageComposer *gEventMailComposer = nullptr;

MessageComposer &eventMailComposer()
{
    return gEventMailComposer ? *gEventMailComposer : *XdgEmailComposer::shared();
}

// An event row's whole text: time, event type and origin.
QString eventRowText(const PLAlarmEventBean &bean)
{
    return QStringList{PLAlarmEventsManagerTableViewCell::timeText(bean.timestamp),
                       PLCodeManager::alarmEventTypeStringByCode(bean.subType),
                       PLAlarmEventsManagerTableViewCell::originText(bean)}
        .join(QLatin1Char(' '));
}

QString text(const char *utf8)
{
    return PLLocalizedString(QString::fromUtf8(utf8));
}

} // namespace

PLAlarmEventsManagerViewController::Services PLAlarmEventsManagerViewController::sharedServices()
{
    return {PLDeviceInfoManager::sharedInstance(), PLAlarmEventDao::sharedInstance(),
            PLChannelInfoManger::sharedInstance()};
}


// Applies to all instances of this screen, because the composer is kept per program and looked up
// anew at each use.
void PLAlarmEventsManagerViewController::installComposer(MessageComposer *composer)
{
    gEventMailComposer = composer;
}

PLAlarmEventsManagerViewController::PLAlarmEventsManagerViewController(QWidget *parent)
    : PLAlarmEventsManagerViewController(parent, sharedServices())
{}

// The model is built from the services parameter and not from services_, so it does not depend on
// the order in which the members are declared.
PLAlarmEventsManagerViewController::PLAlarmEventsManagerViewController(QWidget *parent, Services services)
    : PLBaseHomeViewController(parent), services_(services), model_(services.events)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 8, 4);
    refreshButton_ = new QPushButton(QStringLiteral("刷新"), this);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setToolTip(QStringLiteral("下拉刷新 (F5)"));
    editButton_ = new QPushButton(QStringLiteral("编辑"), this);
    editButton_->setObjectName(QStringLiteral("editButton"));
    editButton_->setCheckable(true);
    header->addWidget(refreshButton_);
    header->addStretch();
    header->addWidget(editButton_);
    layout->addLayout(header);
    tableView_ = new QListWidget(this);
    tableView_->setObjectName(QStringLiteral("tableView"));
    tableView_->setFrameShape(QFrame::NoFrame);
    // Ticks are kept in the model, so the list's own selection is switched off and cannot disagree
    // with them.
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows are as wide as the list and wrap their texts instead of scrolling sideways.
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is watched rather than the list because its width is what the rows get; it also
    // changes when the vertical scroll bar comes or goes.
    tableView_->viewport()->installEventFilter(this);
    PLAccessibleRows::exposeRows(tableView_);
    layout->addWidget(tableView_, 1);
    eventLabel_ = new QLabel(QStringLiteral("暂无事件"), this);
    eventLabel_->setObjectName(QStringLiteral("eventLabel"));
    eventLabel_->setAlignment(Qt::AlignCenter);
    // The label has the same stretch as the list: updateAlarmStatus shows one of the two at a
    // time, and that one fills the space.
    layout->addWidget(eventLabel_, 1);
    bottomView_ = new QWidget(this);
    bottomView_->setObjectName(QStringLiteral("bottomView"));
    bottomView_->setFixedHeight(kBottomBarHeight);
    auto *bar = new QHBoxLayout(bottomView_);
    auto button = [this, bar](const QString &label, const QString &name) {
        auto *b = new QPushButton(label, bottomView_);
        b->setObjectName(name);
        bar->addWidget(b);
        return b;
    };
    selectedAllButton_ = button(QStringLiteral("全选"), QStringLiteral("selectedAllButton"));
    selectedAllButton_->setCheckable(true);
    readButton_ = button(QStringLiteral("标记已读"), QStringLiteral("readButton"));
    exportButton_ = button(QStringLiteral("导出"), QStringLiteral("exportButton"));
    deleteButton_ = button(QStringLiteral("删除"), QStringLiteral("deleteButton"));
    // The share button is another name for the export button, not a second widget.
    shareButton_ = exportButton_;
    layout->addWidget(bottomView_);
    bottomView_->hide();
    // The model is connected here and not in initListener, so that changes reach the widgets from
    // the moment the screen exists.
    connect(&model_, &PLAlarmEventListModel::rowsChanged, this, &PLAlarmEventsManagerViewController::reloadData);
    connect(&model_, &PLAlarmEventListModel::unreadCountChanged, this,
            &PLAlarmEventsManagerViewController::updateAlarmStatus);
}

PLAlarmEventsManagerViewController::~PLAlarmEventsManagerViewController()
{
    // The observer's lambda holds a bare this, so it has to be taken out before the object goes.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void PLAlarmEventsManagerViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    // The title stands without a count until updateAlarmStatus first runs.
    navigationTitleLabel()->setText(text(PLScreenNames::kEventsSectionTitle));
}

// Kept apart from initListener because headerRereshing removes this observer and puts it back.
// Delivery is requested on the context's thread, since the handler ends in rebuilding widgets.
void PLAlarmEventsManagerViewController::observeAlarms()
{
    NotificationCenter::defaultCenter().addObserver(
        QLatin1String(EVENT_HAS_ALARM), this, [this](const PLNotification &) { hasAlarmEventNotification(); },
        NotificationCenter::Delivery::ContextThread);
}

void PLAlarmEventsManagerViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    connect(refreshButton_, &QPushButton::clicked, this, &PLAlarmEventsManagerViewController::headerRereshing);
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] {
        // Edit mode hides the refresh button, but a shortcut of the screen would still fire, and a
        // refresh could then change the list under the user's ticks.
        if (!isEdit_) {
            headerRereshing();
        }
    });
    connect(editButton_, &QPushButton::clicked, this, &PLAlarmEventsManagerViewController::onEditButtonClick);
    connect(selectedAllButton_, &QPushButton::clicked, this,
            &PLAlarmEventsManagerViewController::onSelectedAllButtonClick);
    connect(readButton_, &QPushButton::clicked, this, &PLAlarmEventsManagerViewController::onRedButtonClick);
    connect(deleteButton_, &QPushButton::clicked, this, &PLAlarmEventsManagerViewController::onDeleteButtonClick);
    connect(exportButton_, &QPushButton::clicked, this, &PLAlarmEventsManagerViewController::onExportButtonClick);
    observeAlarms();
}

// Runs work on a background thread, then the second function on the main thread if the screen
// still exists. The work function may outlive the screen, so callers capture copies of what it
// needs and not this; the second function may use this, because self is checked just before it.
void PLAlarmEventsManagerViewController::runInBackground(std::function<void()> work, std::function<void()> then)
{
    // Counted before posting, so that a job still waiting for its thread is included.
    pending_->fetch_add(1);
    QPointer<PLAlarmEventsManagerViewController> self(this);
    // The counter is held by its own shared copy, because the decrement below also happens after
    // the screen has been destroyed.
    auto pending = pending_;
    NSObjectThreadExtendsMethod::postBackgroundThread([work = std::move(work), then = std::move(then), self, pending] {
        work();
        NSObjectThreadExtendsMethod::postMainThread([then, self, pending] {
            if (self && then) {
                then();
            }
            // Lowered after the second function has run, so a count of zero means that the results
            // have been applied too.
            pending->fetch_sub(1);
        });
    });
}

void PLAlarmEventsManagerViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    TOBRProgressHUD::showLoading();
    // The worker fills this shared list and the main thread empties it afterwards; the two steps
    // follow each other, so no lock is needed.
    auto list = std::make_shared<std::vector<PLAlarmEventBean>>();
    // Copied so that the worker reaches the services without going through the screen.
    Services services = services_;
    runInBackground(
        [services, list] {
            // The manager's query may block, and it has to finish before the list is read from the
            // event store on the next line.
            services.manager.queryAllAlarmEvent();
            *list = services.events.queryAllAlarmEventList();
        },
        [this, list] {
            TOBRProgressHUD::dismiss();
            model_.show(std::move(*list));
        });
}

// Goes through the model alone, without the manager query and the background thread that loadData
// and headerRereshing use.
void PLAlarmEventsManagerViewController::loadAlarmEventList()
{
    model_.reload();
}

void PLAlarmEventsManagerViewController::headerRereshing()
{
    // While the refresh runs, an alarm notification must not start a reload of its own that the
    // refresh result then replaces. The observer comes back after the new list is shown.
    NotificationCenter::defaultCenter().removeObserver(this, QLatin1String(EVENT_HAS_ALARM));
    auto list = std::make_shared<std::vector<PLAlarmEventBean>>();
    Services services = services_;
    runInBackground(
        [services, list] {
            services.manager.queryAllAlarmEvent();
            *list = services.events.queryAllAlarmEventList();
        },
        [this, list] {
            model_.show(std::move(*list));
            observeAlarms();
        });
}

void PLAlarmEventsManagerViewController::hasAlarmEventNotification()
{
    loadAlarmEventList();
}

// Puts the unread count in the title, so three unread events end it in "(3)", and swaps the list
// for the empty label when there are no events.
void PLAlarmEventsManagerViewController::updateAlarmStatus()
{
    navigationTitleLabel()->setText(
        QStringLiteral("%1(%2)").arg(text(PLScreenNames::kEventsSectionTitle)).arg(model_.unreadCount()));
    eventLabel_->setVisible(model_.isEmpty());
    tableView_->setVisible(!model_.isEmpty());
    // The edit button is off only while there is nothing to edit.
    if (!model_.isEmpty()) {
        editButton_->setEnabled(true);
    }
}

// Null for a row number outside the list and for an item that has no cell widget yet.
PLAlarmEventsManagerTableViewCell *PLAlarmEventsManagerViewController::cell(int row) const
{
    QListWidgetItem *item = tableView_->item(row);
    return item ? qobject_cast<PLAlarmEventsManagerTableViewCell *>(tableView_->itemWidget(item)) : nullptr;
}

void PLAlarmEventsManagerViewController::reloadData()
{
    // Clearing drops the items together with their cells, so a cell pointer obtained before a
    // reload must not be used after it.
    tableView_->clear();
    const std::vector<PLAlarmEventBean> &events = model_.dataList();
    for (size_t i = 0; i < events.size(); ++i) {
        auto *item = new QListWidgetItem(tableView_);
        // A width of 0 asks for no room sideways; the height is a first value that fitRowHeights
        // corrects once all rows are in place.
        item->setSizeHint(QSize(0, PLAlarmEventsManagerTableViewCell::kHeight));
        auto *row = new PLAlarmEventsManagerTableViewCell;
        row->setObjectName(QLatin1String(PLAlarmEventsManagerTableViewCell::kIdentifier));
        // A screen reader reads the row's whole text (its labels may show it cut) and reaches its
        // buttons as its children; in edit mode its press ticks it.
        PLAccessibleRows::setRowPress(row, isEdit_ ? std::function<void()>([row] { row->selectedButton()->click(); })
                                                   : std::function<void()>());
        row->setAccessibleName(eventRowText(events[i]));
        // The loop index is both the row number the cell reports and the index into dataList and
        // controlList, so the two lists must stay the same length and in the same order.
        row->setCellWithDelegate(this, static_cast<int>(i), isEdit_, events[i], model_.controlList()[i].isChecked);
        tableView_->setItemWidget(item, row);
    }
    // Runs after the loop because the texts must be set before a cell can tell how tall it needs
    // to be.
    fitRowHeights();
}

void PLAlarmEventsManagerViewController::fitRowHeights()
{
    const int width = tableView_->viewport()->width();
    for (int i = 0; i < tableView_->count(); ++i) {
        QListWidgetItem *item = tableView_->item(i);
        const QWidget *row = tableView_->itemWidget(item);
        if (row == nullptr) {
            continue;
        }
        // The fixed height is the lower limit: a row needing 50 stays at 72 and one needing 96
        // gets 96. A layout that does not depend on width answers -1, which also ends at 72.
        const int height = std::max(PLAlarmEventsManagerTableViewCell::kHeight, row->heightForWidth(width));
        // Setting a hint makes the list lay itself out again, which can resize the viewport and
        // lead back here, so unchanged heights are left alone.
        if (item->sizeHint().height() != height) {
            item->setSizeHint(QSize(0, height));
        }
    }
}

bool PLAlarmEventsManagerViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tableView_->viewport() && event->type() == QEvent::Resize) {
        fitRowHeights();
    }
    // The resize is only observed; it goes on to the base class, and the viewport still handles
    // it.
    return PLBaseHomeViewController::eventFilter(watched, event);
}

void PLAlarmEventsManagerViewController::onEditButtonClick()
{
    // The click has already flipped the checkable button, so with no events it is forced off and
    // disabled. updateAlarmStatus enables it again when events arrive.
    if (model_.isEmpty()) {
        editButton_->setChecked(false);
        editButton_->setEnabled(false);
        return;
    }
    editButton_->setEnabled(true);
    isEdit_ = !isEdit_;
    // The button follows isEdit_, not the reverse. setChecked does not emit clicked, so this does
    // not call the handler again.
    editButton_->setChecked(isEdit_);
    bottomView_->setVisible(isEdit_);
    refreshButton_->setVisible(!isEdit_);
    // Cells take their mode, and their press action for screen readers, when they are built, so a
    // change of mode needs new rows.
    reloadData();
}

void PLAlarmEventsManagerViewController::onSelectedAllButtonClick()
{
    // The button's own state flips with the click; its new state is what every row gets.
    setAllControlCheckedWithStatus(selectedAllButton_->isChecked());
}

void PLAlarmEventsManagerViewController::setAllControlCheckedWithStatus(bool checked)
{
    model_.tickAll(checked);
}

void PLAlarmEventsManagerViewController::selectedCellWithIndexPath(int row, bool isSelected)
{
    model_.setTicked(row, isSelected);
}

void PLAlarmEventsManagerViewController::onRedButtonClick()
{
    // With nothing ticked this shows no toast, unlike deleting and exporting.
    model_.markTickedRead();
}

// Returns at once and runs confirmed later, if the user answers yes. Closing the alert or pressing
// Escape counts as no, because the other button has the reject role.
void PLAlarmEventsManagerViewController::openDeleteAlert(std::function<void()> confirmed)
{
    // A new question replaces one still open, so two alerts cannot wait with different events to
    // delete.
    if (deleteAlert_) {
        deleteAlert_->close();
    }
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QString(), text("确认删除？"), QMessageBox::NoButton, window());
    alert->addButton(text("否"), QMessageBox::RejectRole);
    QAbstractButton *yes = alert->addButton(text("是"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The alert belongs to the window, not to this screen. Naming this as the context cuts the
    // connection when the screen is destroyed, so confirmed is not run on a dead object.
    connect(alert, &QMessageBox::buttonClicked, this, [yes, confirmed = std::move(confirmed)](QAbstractButton *b) {
        if (b == yes) {
            confirmed();
        }
    });
    deleteAlert_ = alert;
    alert->open();
}

void PLAlarmEventsManagerViewController::onDeleteButtonClick()
{
    // What is ticked now is what the alert deletes, whatever reloads the list meanwhile.
    const std::vector<PLAlarmEventBean> ticked = model_.tickedEvents();
    if (ticked.empty()) {
        TOBRToast::showWithText(text(kNothingTicked));
        return;
    }
    openDeleteAlert([this, ticked] { model_.deleteEvents(ticked); });
}

void PLAlarmEventsManagerViewController::deleteCellWithIndexPath(int row)
{
    if (row < 0 || row >= static_cast<int>(model_.dataList().size())) {
        return;
    }
    // The event of the clicked row, not the row number: new events may shift the rows meanwhile.
    const PLAlarmEventBean event = model_.dataList()[static_cast<size_t>(row)];
    openDeleteAlert([this, event] { deleteAlarmEvent(event); });
}

void PLAlarmEventsManagerViewController::deleteAlarmEvent(PLAlarmEventBean event)
{
    if (!model_.deleteEvent(std::move(event))) {
        TOBRToast::showErrorWithText(text(kDeleteFailed));
    }
}

// Marks the event read and finds its channel for live view or playback. A row the model refuses
// gives null without a message; a channel that no longer exists gives null with a toast, and the
// event stays marked read.
std::shared_ptr<PLChannelInfoBean> PLAlarmEventsManagerViewController::channelForJump(int row)
{
    if (!model_.markRead(row)) {
        return nullptr;
    }
    // Looked up after markRead has accepted the row, as the index is not checked here.
    const PLAlarmEventBean &event = model_.dataList()[static_cast<size_t>(row)];
    std::shared_ptr<PLChannelInfoBean> channel =
        services_.channels.channelInfoWithDeviceId(event.deviceId, event.channelIndex);
    if (!channel) {
        TOBRToast::showWithText(text(kNoChannel));
    }
    return channel;
}

void PLAlarmEventsManagerViewController::startLiveWithIndexPath(int row)
{
    const std::shared_ptr<PLChannelInfoBean> channel = channelForJump(row);
    if (!channel) {
        return;
    }
    TOBRProgressHUD::showLoading();
    Services services = services_;
    // The channel's device is logged in before the live screen is created, off the main thread
    // because the login may take time.
    runInBackground([services, channel] { services.manager.loginPlayingChannelList({channel}); },
                    [this, channel] {
                        QWidget *live = PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kLiveScreen),
                                                                          PLLiveChannelsArguments{{}, channel});
                        PLBaseNavigationController *navigation = navigationController();
                        if (!live || !navigation) {
                            appLog().warn("no live screen to show the event's channel");
                            TOBRProgressHUD::dismiss();
                            // The screen has no owner until navigation takes it, so it is deleted
                            // here; deleting null is harmless.
                            delete live;
                            return;
                        }
                        if (QScreen *screen = QApplication::primaryScreen()) {
                            live->resize(screen->geometry().size());
                        }
                        // The live screen dismisses the busy indicator when its page starts.
                        navigation->jumpToNextViewController(live);
                    });
}

void PLAlarmEventsManagerViewController::playbackWithIndexPath(int row)
{
    const std::shared_ptr<PLChannelInfoBean> channel = channelForJump(row);
    if (!channel) {
        return;
    }
    // Worked out before the login starts, because the row may belong to another event by the time
    // it ends. An event at 12:00:03 gives 11:59:58.
    const QString alarmTime = PLPublicUtil::getGregorianDateStringWithTimeStamp(
        model_.dataList()[static_cast<size_t>(row)].timestamp - kAlarmLeadSeconds);
    TOBRProgressHUD::showLoading();
    Services services = services_;
    runInBackground([services, channel] { services.manager.loginPlayingChannelList({channel}); },
                    [this, channel, alarmTime] {
                        QWidget *playback = PLMultStoryboard::instantiateWith(
                            QLatin1String(PLScreenNames::kRecordingsScreen), PLPlaybackArguments{channel, alarmTime});
                        PLBaseNavigationController *navigation = navigationController();
                        // Dismissed here on both outcomes, whereas the live path leaves the
                        // indicator on for its next screen.
                        TOBRProgressHUD::dismiss();
                        if (!playback || !navigation) {
                            appLog().warn("no playback screen for the event's channel");
                            delete playback;
                            return;
                        }
                        if (QScreen *screen = QApplication::primaryScreen()) {
                            playback->resize(screen->geometry().size());
                        }
                        navigation->jumpToNextViewController(playback);
                    });
}

// Each ticked event becomes three lines, time, type and origin, followed by an empty line; with
// nothing ticked the text is empty.
QString PLAlarmEventsManagerViewController::exportBody() const
{
    QString body;
    for (const PLAlarmEventBean &event : model_.tickedEvents()) {
        // The three values go into one arg call, which fills the places in a single pass. With
        // chained calls, a device name containing "%3" would itself be taken for a place to fill.
        body += QStringLiteral("%1,\n%2\n%3.\n\n")
                    .arg(PLPublicUtil::getGregorianDateStringWithTimeStamp(event.timestamp).replace(u'-', u'/'),
                         PLCodeManager::alarmEventTypeStringByCode(event.subType),
                         PLAlarmEventsManagerTableViewCell::originText(event));
    }
    return body;
}

void PLAlarmEventsManagerViewController::showMailAlert(const QString &message)
{
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QString(), message, QMessageBox::NoButton, window());
    alert->addButton(text("确定"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    mailAlert_ = alert;
    alert->open();
}

void PLAlarmEventsManagerViewController::onExportButtonClick()
{
    // The checks run from the user's own omission to the state of the system: ticks, then a mail
    // program, then an account. The first that fails gives its message and ends the export.
    if (model_.tickedEvents().empty()) {
        TOBRToast::showWithText(text(kNothingTicked));
        return;
    }
    const MessageComposer &composer = eventMailComposer();
    if (!composer.hasMailComposer()) {
        showMailAlert(text("设备不支持邮件功能"));
        return;
    }
    if (!composer.canSendMail()) {
        showMailAlert(text("用户没有设置邮件账户"));
        return;
    }
    // The share sheet: e-mail is its only platform.
    auto *menu = new QMenu(text(kMailSubject), this);
    menu->setObjectName(QStringLiteral("exportMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *mail = menu->addAction(text("邮件"));
    connect(mail, &QAction::triggered, this, &PLAlarmEventsManagerViewController::displayMailComposerSheet);
    exportMenu_ = menu;
    // popup returns at once, so the mail is started by the action's signal and the menu deletes
    // itself on closing.
    menu->popup(exportButton_->mapToGlobal(QPoint(0, 0)));
}

void PLAlarmEventsManagerViewController::displayMailComposerSheet()
{
    // The body is built when the mail entry is chosen, from the ticks at that time and not those
    // present when the menu opened. The callback captures nothing, so it does not matter whether
    // the screen still exists when the result comes.
    eventMailComposer().presentMail(this, text(kMailSubject), exportBody(), {}, [](int result) {
        // A mail handed over to the mail program gets no toast: nothing tells whether it was sent.
        if (result != MessageComposer::MailHandedOver) {
            TOBRToast::showWithText(MessageComposer::mailResultText(result));
        }
    });
}
