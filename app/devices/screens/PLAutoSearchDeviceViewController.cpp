/*
 * Lists the devices that answer a LAN discovery probe and hands the ticked ones to the account
 * screen. startSearch runs discoveryDevice on a background thread and brings the result back to
 * the main thread, where it replaces deviceInfoArray_ and the rows are rebuilt. The same bean
 * objects are held by deviceInfoArray_, checkArray_ and the rows, so a change of isSelected or
 * isAdd counts in all of them. checkArray_ feeds the add button's count, and searching_ keeps a
 * screen to one search at a time.
 */
#include "devices/screens/PLAutoSearchDeviceViewController.h"

#include "devices/screens/PLAutoSearchTableViewCell.h"
#include "devices/screens/PLDeviceAccountViewController.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include "Discovery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// The answers of one search, filled on the discovery engine's thread.
struct SearchCollector {
    // Guards beans while the engine is running; discoveryDevice reads them without it once the
    // engine has stopped.
    std::mutex lock;
    PLAutoSearchDeviceViewController::BeanList beans;
};

// Runs on the engine's thread, so it touches no widget. The bean is built before the lock is
// taken, which keeps the locked part down to the duplicate check and the append.
void onDiscoveryRecord(const DiscoveryDeviceRecord *record, void *userData)
{
    if (!record || !userData) {
        return;
    }
    PLDiscoveryDeviceInfoBeanPtr bean = PLDiscoveryDeviceInfoBean::fromRecord(*record);
    if (!bean) {
        appLog().info("LAN search: an answer without a dotted IPv4 address is not listed");
        return;
    }
    auto *collector = static_cast<SearchCollector *>(userData);
    std::lock_guard<std::mutex> guard(collector->lock);
    PLAutoSearchDeviceViewController::addDiscoveryDevice(collector->beans, bean);
}

// The discovery engine is one per process: searches take turns.
std::mutex &searchLock()
{
    // A function-local static is built on first use, and the language makes that safe when two
    // searches arrive together.
    static std::mutex lock;
    return lock;
}

const char *const kSearchAddButtonStyle =
    "QPushButton{background:#8abff5;color:white;border:none;}QPushButton:pressed{background:#4a96e5;}";

} // namespace

PLAutoSearchDeviceViewController::PLAutoSearchDeviceViewController(QWidget *parent,
                                                                   std::optional<PLDeviceScreenServices> services)
    : PLBaseViewController(parent), services_(std::move(services))
{
    setObjectName(QLatin1String(kIdentifier));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    selectAllView_ = new QWidget(this);
    selectAllView_->setObjectName(QStringLiteral("selectAllView"));
    selectAllView_->setFixedHeight(30);
    auto *selectRow = new QHBoxLayout(selectAllView_);
    selectRow->setContentsMargins(8, 0, 8, 0);
    selectTitleLabel_ = new QLabel(QString::fromUtf8(kSelectAllText), selectAllView_);
    selectTitleLabel_->setObjectName(QStringLiteral("selectTitleLabel"));
    selectRow->addWidget(selectTitleLabel_);
    selectRow->addStretch(1);
    selectAllButton_ = new PLTickBox(selectAllView_);
    selectAllButton_->setObjectName(QStringLiteral("selectAllButton"));
    selectAllButton_->setAccessibleName(PLLocalizedString("全选"));
    selectRow->addWidget(selectAllButton_);
    column->addWidget(selectAllView_);

    deviceListTableView_ = new QScrollArea(this);
    deviceListTableView_->setObjectName(QStringLiteral("deviceListTableView"));
    deviceListTableView_->setAccessibleName(PLLocalizedString("设备列表"));
    deviceListTableView_->setWidgetResizable(true);
    deviceListTableView_->setFrameShape(QFrame::NoFrame);
    deviceListTableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(deviceListTableView_, 1);

    nothingFoundView_ = new QWidget(this);
    nothingFoundView_->setObjectName(QStringLiteral("nothingFoundView"));
    auto *note = new QVBoxLayout(nothingFoundView_);
    note->setContentsMargins(24, 24, 24, 24);
    note->addStretch(1);
    auto *nothingFound = new QLabel(PLLocalizedString(kNothingFoundText), nothingFoundView_);
    nothingFound->setObjectName(QStringLiteral("nothingFoundLabel"));
    nothingFound->setAlignment(Qt::AlignCenter);
    note->addWidget(nothingFound);
    auto *hint = new QLabel(PLLocalizedString(kNothingFoundHint), nothingFoundView_);
    hint->setObjectName(QStringLiteral("nothingFoundHintLabel"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    note->addWidget(hint);
    searchAgainButton_ = new PLBaseDefaultButton(PLLocalizedString(kSearchAgainText), nothingFoundView_);
    searchAgainButton_->setObjectName(QStringLiteral("searchAgainButton"));
    note->addWidget(searchAgainButton_, 0, Qt::AlignHCenter);
    note->addStretch(2);
    nothingFoundView_->hide();
    column->addWidget(nothingFoundView_, 1);

    addDeviceButton_ = new QPushButton(QString::fromUtf8(kBatchAddText), this);
    addDeviceButton_->setObjectName(QStringLiteral("addDeviceButton"));
    addDeviceButton_->setFixedHeight(41);
    addDeviceButton_->setStyleSheet(QLatin1String(kSearchAddButtonStyle));
    column->addWidget(addDeviceButton_);
}

PLAutoSearchDeviceViewController::~PLAutoSearchDeviceViewController()
{
    // The indicator of a search still running goes with the screen; its result is then dropped.
    if (searching_) {
        // The main-thread step of startSearch returns before its own dismiss once the screen is
        // gone, so without this call the indicator would stay up.
        TOBRProgressHUD::dismiss();
    }
}

PLDeviceScreenServices PLAutoSearchDeviceViewController::services() const
{
    // An injected set wins; otherwise the shared one is looked up at each call.
    return services_ ? *services_ : PLDeviceScreenServices::shared();
}

// Searching ------------------------------------------------------------------------------------------

PLAutoSearchDeviceViewController::BeanList
PLAutoSearchDeviceViewController::discoveryDevice(PLLocalDeviceInfoDao &localDevices, std::chrono::milliseconds wait)
{
    // Held until the function returns. A second search, from another screen for example, blocks
    // its background thread here for at least the rest of this one's wait.
    std::lock_guard<std::mutex> turn(searchLock());
    SearchCollector collector;
    // A failed start gives an empty list, which the screen shows just like a search that nobody
    // answered.
    if (Discovery_Start() != 0) {
        appLog().error("LAN search: the discovery engine did not start");
        return {};
    }
    // The engine keeps a pointer to a local variable, so each path from here on has to reach
    // Discovery_Stop before the collector goes out of scope. The callback is set before the probe
    // so that the first answers already find it.
    Discovery_SetResultCallback(&onDiscoveryRecord, &collector);
    Discovery_Probe(0, 0);
    std::this_thread::sleep_for(wait);
    // Returns once the engine's thread has ended: no answer reaches the collector after it.
    Discovery_Stop();
    BeanList beans = std::move(collector.beans);
    sortDevice(beans);
    for (const PLDiscoveryDeviceInfoBeanPtr &bean : beans) {
        bean->isAdd = localDevices.existLocalDeviceInfo(bean->ip);
    }
    appLog().info("LAN search: {} devices answered", beans.size());
    return beans;
}

void PLAutoSearchDeviceViewController::addDiscoveryDevice(BeanList &list, const PLDiscoveryDeviceInfoBeanPtr &bean)
{
    // Duplicates are judged by isSame, and the first answer stays while later ones are dropped.
    // The scan is linear. The list is not locked here: a caller that shares it between threads
    // must hold the lock, as onDiscoveryRecord does.
    const bool listed =
        std::any_of(list.begin(), list.end(), [&](const PLDiscoveryDeviceInfoBeanPtr &b) { return b->isSame(*bean); });
    if (!listed) {
        list.push_back(bean);
    }
}

void PLAutoSearchDeviceViewController::sortDevice(BeanList &list)
{
    // Orders by the number u32Ip, not by the address text; beans with equal numbers keep the order
    // in which they answered.
    std::stable_sort(list.begin(), list.end(),
                     [](const PLDiscoveryDeviceInfoBeanPtr &a, const PLDiscoveryDeviceInfoBeanPtr &b) {
                         return a->u32Ip < b->u32Ip;
                     });
}

void PLAutoSearchDeviceViewController::startSearch(bool fromRefresh)
{
    if (searching_) {
        return;
    }
    // Set before showListOrNote, which reads it: with an empty list the note then gives way to the
    // list while the search runs.
    searching_ = true;
    showListOrNote();
    TOBRProgressHUD::showLoading();
    // Taken on the GUI thread, so the background work needs no access to the screen. The DAO has
    // to outlive the search, which may go on after the screen is closed.
    PLLocalDeviceInfoDao *dao = &services().localDevices;
    QPointer<PLAutoSearchDeviceViewController> self(this);
    NSObjectThreadExtendsMethod::postBackgroundThread([dao, self, fromRefresh] {
        BeanList found = discoveryDevice(*dao);
        NSObjectThreadExtendsMethod::postMainThread([self, fromRefresh, found = std::move(found)] {
            // The screen may have been deleted during the wait. The test stands in the main-thread
            // step because widgets are deleted on that thread, so self can't vanish between the
            // test and its use.
            if (!self) {
                return;
            }
            // Must come before reloadData, which ends in showListOrNote: with the flag still set,
            // an empty result would show a blank list instead of the note.
            self->searching_ = false;
            self->deviceInfoArray_ = found;
            // The ticks refer to beans of the previous result. The new ones are other objects, so
            // old entries could not be unticked from any row and would still be counted.
            self->checkArray_.clear();
            if (fromRefresh) {
                self->selectAllButton_->setChecked(false);
            }
            self->reloadData();
            self->refreshAddDeviceButton();
            TOBRProgressHUD::dismiss();
        });
    });
}

// Template steps ---------------------------------------------------------------------------------------

void PLAutoSearchDeviceViewController::initData()
{
    PLBaseViewController::initData();
    checkArray_.clear();
    deviceInfoArray_.clear();
}

void PLAutoSearchDeviceViewController::initViews()
{
    PLBaseViewController::initViews();
    titleLabel_ = navigationTitleLabel();
    titleLabel_->setText(PLLocalizedString(kTitle));
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    bold.setPointSize(14);
    titleLabel_->setFont(bold);
}

void PLAutoSearchDeviceViewController::initListener()
{
    PLBaseViewController::initListener();
    // A click has toggled the button already.
    connect(selectAllButton_, &QPushButton::clicked, this, [this] { applySelectAll(selectAllButton_->isChecked()); });
    connect(addDeviceButton_, &QPushButton::clicked, this, [this] { addDeviceAction(); });
    connect(searchAgainButton_, &QPushButton::clicked, this, [this] { headerRereshing(); });
    // Pull-down: a wheel turned upwards while the list is at its top.
    deviceListTableView_->viewport()->installEventFilter(this);
}

void PLAutoSearchDeviceViewController::loadData()
{
    PLBaseViewController::loadData();
    refreshAddDeviceButton();
    startSearch(false);
}

void PLAutoSearchDeviceViewController::viewWillAppear()
{
    PLBaseViewController::viewWillAppear();
    // Back from the account screen: devices added there leave the ticked set.
    checkArray_.erase(std::remove_if(checkArray_.begin(), checkArray_.end(),
                                     [](const PLDiscoveryDeviceInfoBeanPtr &b) { return b->isAdd; }),
                      checkArray_.end());
    // Rebuilding the rows makes them show the isAdd values changed meanwhile, and the button's
    // count follows the shortened checkArray_.
    if (isViewLoaded()) {
        reloadData();
        refreshAddDeviceButton();
    }
}

bool PLAutoSearchDeviceViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == deviceListTableView_->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // An upward turn has a positive y, such as 120 for one notch of a common wheel. A list
        // short enough to fit stays at value 0, so there any upward turn refreshes. The event
        // still goes on to the base class.
        if (wheel->angleDelta().y() > 0 && deviceListTableView_->verticalScrollBar()->value() == 0 && !searching_) {
            headerRereshing();
        }
    }
    return PLBaseViewController::eventFilter(watched, event);
}

// The list ----------------------------------------------------------------------------------------------

PLAutoSearchTableViewCell *PLAutoSearchDeviceViewController::cell(int row) const
{
    return row >= 0 && row < rowCount() ? cells_[static_cast<size_t>(row)] : nullptr;
}

void PLAutoSearchDeviceViewController::reloadData()
{
    // takeWidget passes ownership to the caller, so the old content has to be deleted here. It is
    // hidden at once because deleteLater waits for the event loop.
    if (QWidget *old = deviceListTableView_->takeWidget()) {
        old->hide();
        old->deleteLater(); // may hold the clicked button
    }
    // The pointers are not owned: the rows belong to the content widget. Clearing them here also
    // makes selectAction ignore a click from an old row that is still waiting for deletion.
    cells_.clear();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deviceListTable"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const PLDiscoveryDeviceInfoBeanPtr &bean : deviceInfoArray_) {
        auto *row = new PLAutoSearchTableViewCell(content);
        row->setDeviceInfoBean(bean);
        QPushButton *tick = row->selectButton();
        connect(tick, &QPushButton::clicked, this, [this, tick] { selectAction(tick); });
        layout->addWidget(row);
        // Rows are added in the order of deviceInfoArray_, so an index into cells_ is also the
        // index of its bean.
        cells_.push_back(row);
    }
    layout->addStretch(1);
    deviceListTableView_->setWidget(content);
    showListOrNote();
}

void PLAutoSearchDeviceViewController::showListOrNote()
{
    // While a search runs the list stays (empty at first): nothing is known to be missing yet.
    const bool nothingFound = deviceInfoArray_.empty() && !searching_;
    nothingFoundView_->setVisible(nothingFound);
    selectAllView_->setVisible(!nothingFound);
    deviceListTableView_->setVisible(!nothingFound);
    addDeviceButton_->setVisible(!nothingFound);
}

QString PLAutoSearchDeviceViewController::addDeviceButtonTitle(size_t ticked)
{
    const QString batch = PLLocalizedString(kBatchAddText);
    // With 3 ticked the title is the batch text followed by (3); with 0 the brackets are left out.
    return ticked > 0 ? QStringLiteral("%1(%2)").arg(batch).arg(ticked) : batch;
}

void PLAutoSearchDeviceViewController::refreshAddDeviceButton()
{
    addDeviceButton_->setText(addDeviceButtonTitle(checkArray_.size()));
}

void PLAutoSearchDeviceViewController::selectAllDeviceAciton()
{
    // setChecked doesn't emit clicked, so the handler connected in initListener stays silent and
    // the selection has to be applied by hand.
    selectAllButton_->setChecked(!selectAllButton_->isChecked());
    applySelectAll(selectAllButton_->isChecked());
}

void PLAutoSearchDeviceViewController::applySelectAll(bool on)
{
    checkArray_.clear();
    for (const PLDiscoveryDeviceInfoBeanPtr &bean : deviceInfoArray_) {
        // The flag is set on added devices too, but only the others enter checkArray_. With three
        // beans, one of them added, switching on flags all three, stores two and gives the title
        // (2). Unticking one and ticking it again then finds all three flagged, so selectAction
        // checks the select-all box again.
        bean->isSelected = on;
        if (on && !bean->isAdd) {
            checkArray_.push_back(bean);
        }
    }
    reloadData();
    refreshAddDeviceButton();
}

void PLAutoSearchDeviceViewController::selectAction(QPushButton *button)
{
    QWidget *w = button;
    // Climbs from the button to the row that contains it, since the tick may sit several widgets
    // deep; w ends as null when there is no such row.
    while (w && !qobject_cast<PLAutoSearchTableViewCell *>(w)) {
        w = w->parentWidget();
    }
    auto *row = qobject_cast<PLAutoSearchTableViewCell *>(w);
    if (!row || !row->deviceInfoBean() || std::find(cells_.begin(), cells_.end(), row) == cells_.end()) {
        return;
    }
    const PLDiscoveryDeviceInfoBeanPtr bean = row->deviceInfoBean();
    if (bean->isAdd) {
        return; // an added device has no tick
    }
    if (bean->isSelected) {
        bean->isSelected = false;
        checkArray_.erase(std::remove(checkArray_.begin(), checkArray_.end(), bean), checkArray_.end());
        // Only the box changes: setChecked emits no clicked, so applySelectAll doesn't run and the
        // other ticks stay.
        selectAllButton_->setChecked(false);
    } else {
        bean->isSelected = true;
        checkArray_.push_back(bean);
        selectAllButton_->setChecked(std::all_of(deviceInfoArray_.begin(), deviceInfoArray_.end(),
                                                 [](const PLDiscoveryDeviceInfoBeanPtr &b) { return b->isSelected; }));
    }
    // Setting the same bean again updates this one row, so the list is not rebuilt and keeps its
    // scroll position.
    row->setDeviceInfoBean(bean);
    refreshAddDeviceButton();
}

void PLAutoSearchDeviceViewController::headerRereshing()
{
    // Tested before the network, so that a refresh during a search can't close the screen.
    if (searching_) {
        return;
    }
    if (TOBRNetworkUtil::currentNetworkStatus() == TOBRNetworkUtil::kNotReachable) {
        TOBRToast::showWithText(PLLocalizedString(kNoNetworkToast));
        // Without a network the screen is left, not just the refresh refused.
        onNavigationBackButtonClick();
        return;
    }
    startSearch(true);
}

void PLAutoSearchDeviceViewController::addDeviceAction()
{
    if (checkArray_.empty()) {
        TOBRToast::showWithText(PLLocalizedString(kNoneTickedToast));
        return;
    }
    PLBaseNavigationController *navigation = navigationController();
    if (!navigation) {
        return;
    }
    // The account screen gets the same bean objects, which is how viewWillAppear can see isAdd on
    // them afterwards. services_ is passed on as it is, so an injected set reaches that screen
    // too.
    navigation->pushViewController(PLMultStoryboard::makeWith<PLDeviceAccountViewController>(
                                       PLDeviceAccountArguments{checkArray_}, nullptr, services_),
                                   true);
}
