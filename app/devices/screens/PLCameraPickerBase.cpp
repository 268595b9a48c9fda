/*
 * Draws a folding table by rebuilding it: each redraw asks the subclass for its arrays, sections
 * and rows, makes new cells and connects their buttons to the subclass hooks. Which sections are
 * unfolded is kept outside the cells, as keys in selectedArr_, so it survives a rebuild. A redraw
 * follows loading, a fold click and, between viewDidAppear and viewDidDisappear, a device state
 * change. The cell vectors mirror the last redraw, and the section and row lookups go by them. The
 * remaining helpers fill headers and rows from the device and channel stores.
 */
#include "devices/screens/PLCameraPickerBase.h"

#include "devices/model/PLCameraListModel.h"
#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

PLCameraPickerBase::PLCameraPickerBase(QWidget *parent, std::optional<PLDeviceStores> services, bool withChooser)
    : PLBaseViewController(parent), services_(std::move(services))
{
    navigationTitleLabel()->setText(PLLocalizedString("请选择通道"));
    mainLayout_ = new QVBoxLayout(this);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    mainLayout_->setSpacing(0);
    if (withChooser) {
        auto *bar = new QWidget(this);
        auto *barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(8, 4, 8, 4);
        barLayout->addStretch(1);
        addButton_ = new QPushButton(QStringLiteral("+"), bar);
        addButton_->setObjectName(QStringLiteral("addDeviceButton"));
        addButton_->setFixedSize(32, 28);
        addButton_->setAccessibleName(PLLocalizedString("选择添加方式"));
        addButton_->setToolTip(addButton_->accessibleName());
        addButton_->setStyleSheet(QStringLiteral("font-size:20px;color:#4a96e5;border:none;"));
        barLayout->addWidget(addButton_);
        mainLayout_->addWidget(bar);
        connect(addButton_, &QPushButton::clicked, this, &PLCameraPickerBase::onRightBarButtonClick);
    }
    videoTableView_ = new QScrollArea(this);
    videoTableView_->setAccessibleName(PLLocalizedString("通道列表"));
    videoTableView_->setWidgetResizable(true);
    videoTableView_->setFrameShape(QFrame::NoFrame);
    videoTableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mainLayout_->addWidget(videoTableView_, 1);
    // The chooser stays out of the layout: initViews and resizeEvent place it by hand over the
    // table, below the bar. Whenever this pointer is set, addButton_ is set too, so code that has
    // checked the chooser may use the button and its bar.
    if (withChooser) {
        chooseAddDeviceTypeView_ = PLChooseAddDeviceTypeView::instanceView(this);
    }
}

PLCameraPickerBase::~PLCameraPickerBase() = default;

// Without stores of its own the picker looks up the shared ones at each call and keeps no copy of
// them.
PLDeviceStores PLCameraPickerBase::services() const
{
    return services_ ? *services_ : PLDeviceStores::shared();
}

void PLCameraPickerBase::initViews()
{
    PLBaseViewController::initViews();
    if (chooseAddDeviceTypeView_) {
        chooseAddDeviceTypeView_->setDelegate(this);
        chooseAddDeviceTypeView_->setGeometry(0, addButton_->parentWidget()->height(), width(),
                                              height() - addButton_->parentWidget()->height());
        chooseAddDeviceTypeView_->hide();
    }
}

void PLCameraPickerBase::loadData()
{
    PLBaseViewController::loadData();
    reloadDeviceList();
}

void PLCameraPickerBase::resizeEvent(QResizeEvent *event)
{
    PLBaseViewController::resizeEvent(event);
    // No layout moves the chooser, so it has to follow the screen's size here. With a bar 36 high
    // in a screen 600 high, it starts at 36 and is 564 high.
    if (chooseAddDeviceTypeView_) {
        const int top = addButton_->parentWidget()->height();
        chooseAddDeviceTypeView_->setGeometry(0, top, width(), height() - top);
    }
}

// The range is that of the last redraw, not of numberOfSections(), so a section added to the
// stores since then gives null.
PLVideoListTableViewCell *PLCameraPickerBase::headerCell(int section) const
{
    return section >= 0 && section < sectionCount() ? headerCells_[static_cast<size_t>(section)] : nullptr;
}

PLVideoRowTableViewCell *PLCameraPickerBase::rowCell(int section, int row) const
{
    if (section < 0 || section >= sectionCount()) {
        return nullptr;
    }
    // A folded section has an empty vector here, so any row of it gives null.
    const auto &rows = rowCells_[static_cast<size_t>(section)];
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)] : nullptr;
}

int PLCameraPickerBase::rowCount(int section) const
{
    return section >= 0 && section < sectionCount() ? static_cast<int>(rowCells_[static_cast<size_t>(section)].size())
                                                    : 0;
}

void PLCameraPickerBase::reloadDeviceList()
{
    // Comes first, because the section count, the row counts and the fill hooks below may depend
    // on the subclass's arrays.
    reloadArrays();
    // Read before the content is taken out, since the bar's range, and with it the position,
    // depends on that content.
    const int scroll = videoTableView_->verticalScrollBar()->value();
    // The old rows may be the sender of the click that asked for this redraw: they go later.
    if (QWidget *old = videoTableView_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // These are plain pointers to children of the old content, which is about to be deleted, so
    // they must not outlive this redraw.
    headerCells_.clear();
    rowCells_.clear();
    tableContent_ = new QWidget;
    tableContent_->setObjectName(QStringLiteral("cameraTable"));
    tableContent_->setStyleSheet(QStringLiteral("#cameraTable{background:white;}"));
    auto *layout = new QVBoxLayout(tableContent_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const int sections = numberOfSections();
    for (int s = 0; s < sections; ++s) {
        auto *header = new PLVideoListTableViewCell(tableContent_);
        // The tags carry the section number: section 2 has 102 on the background button and 10002
        // on the tick button.
        header->BgButton()->setProperty("tag", 100 + s);
        header->selectButton()->setProperty("tag", 10000 + s);
        // Must run before the accessible name is set, because that name is read back from the
        // header's device name label.
        fillHeader(header, s);
        // The row's button folds and unfolds its channels: named by its device or group and whether
        // they show.
        header->BgButton()->setAccessibleName(
            PLLocalizedString(isUnfolded(s) ? "%1，已展开" : "%1，已收起").arg(header->deviceNameLabel()->text()));
        connect(header->BgButton(), &QPushButton::clicked, this, [this, s] { doButton(s); });
        connect(header->selectButton(), &QPushButton::clicked, this,
                [this, header, s] { onSelectButtonInSection(header, s); });
        layout->addWidget(header);
        headerCells_.push_back(header);
        std::vector<PLVideoRowTableViewCell *> rows;
        // A folded section makes no row cells and is not asked for its row count. Its empty vector
        // is still stored below, so rowCells_ and headerCells_ share the same section index.
        const int n = isUnfolded(s) ? numberOfRowsInSection(s) : 0;
        for (int r = 0; r < n; ++r) {
            auto *cell = new PLVideoRowTableViewCell(tableContent_);
            // Counts within the section, so row 3 has the tag 20003 in every unfolded section; the
            // tag alone does not identify a channel.
            cell->selectButton()->setProperty("tag", 20000 + r);
            fillRow(cell, s, r);
            connect(cell->selectButton(), &QPushButton::clicked, this, [this, cell] { onSelectButtonInRow(cell); });
            connect(cell, &PLVideoRowTableViewCell::clicked, this, [this, cell] { didSelectRow(cell); });
            layout->addWidget(cell);
            rows.push_back(cell);
        }
        rowCells_.push_back(std::move(rows));
    }
    // Takes up the spare height, so a short table keeps its rows together at the top.
    layout->addStretch(1);
    videoTableView_->setWidget(tableContent_);
    tableContent_->adjustSize();
    // The bar clamps the value to its range: if folding shortened the table and the maximum is now
    // 500, an old position of 800 becomes 500.
    videoTableView_->verticalScrollBar()->setValue(scroll);
}

// A key in selectedArr_ means unfolded, so sections start folded. With the default sectionKey the
// key is the position, "2" for the third section, and does not follow a device that moves in the
// list.
void PLCameraPickerBase::doButton(int section)
{
    const QString key = sectionKey(section);
    if (selectedArr_.contains(key)) {
        selectedArr_.removeAll(key);
    } else {
        selectedArr_.append(key);
    }
    reloadDeviceList();
    // Has to follow the redraw, because scrollToHeader adds up the row counts of the new cells.
    if (scrollsToHeader()) {
        scrollToHeader(section);
    }
}

void PLCameraPickerBase::scrollToHeader(int section)
{
    // The section's header at the top, as far as the table's length allows.
    int y = 0;
    // Sums the heights of the sections above. For section 2, with three rows showing in section 0
    // and section 1 folded, y is two header heights plus three row heights. This holds because the
    // table's layout has no margins or spacing.
    for (int s = 0; s < section && s < sectionCount(); ++s) {
        y += PLVideoListTableViewCell::kHeight + rowCount(s) * PLVideoRowTableViewCell::kHeight;
    }
    tableContent_->adjustSize();
    QScrollBar *bar = videoTableView_->verticalScrollBar();
    // The range is set before the value, which the bar would otherwise clamp to an older range.
    // Content 900 high in a viewport of 500 gives a maximum of 400, so a header at 600 scrolls
    // only to 400; content shorter than the viewport gives 0.
    bar->setRange(0, std::max(0, tableContent_->sizeHint().height() - videoTableView_->viewport()->height()));
    bar->setValue(y);
}

void PLCameraPickerBase::onRightBarButtonClick()
{
    if (!chooseAddDeviceTypeView_) {
        return;
    }
    if (chooseAddDeviceTypeView_->isHidden()) {
        // Brings the chooser above the sibling widgets it overlaps, the table among them.
        chooseAddDeviceTypeView_->raise();
        chooseAddDeviceTypeView_->show();
    } else {
        chooseAddDeviceTypeView_->hide();
    }
}

void PLCameraPickerBase::onClick(QPushButton *sender)
{
    if (!chooseAddDeviceTypeView_) {
        return;
    }
    const QString identifier = chooseAddDeviceTypeView_->screenIdentifierFor(sender);
    if (identifier.isEmpty()) {
        appLog().info("add-device chooser: a click from an unknown button");
        return;
    }
    QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(identifier);
    if (!screen) {
        return;
    }
    // The chooser closes only once a screen has been pushed. Without a navigation controller
    // nothing takes the new screen, so it is deleted here and the chooser stays open.
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->pushViewController(screen, true);
        chooseAddDeviceTypeView_->hide();
    } else {
        delete screen;
    }
}

void PLCameraPickerBase::viewDidAppear()
{
    PLBaseViewController::viewDidAppear();
    // Told on the thread that saw the change: heard here on the GUI thread. The state may have
    // changed while the screen was away: it is drawn afresh.
    disconnect(stateConnection_);
    // The handle lets viewDidDisappear end the connection. The previous one is dropped first, so a
    // second appearance with no disappearance between does not redraw twice for each change.
    stateConnection_ = connect(&services().devices.states(), &PLDeviceStates::stateChanged, this,
                               [this](const QString &, PLDeviceState) { reloadDeviceList(); });
    reloadDeviceList();
}

void PLCameraPickerBase::viewDidDisappear()
{
    PLBaseViewController::viewDidDisappear();
    disconnect(stateConnection_);
}

PLCameraPickerBase::ChannelList PLCameraPickerBase::channelsOf(const DevicePtr &device) const
{
    return device ? services().channels.channelInfoListByDeviceId(device->deviceId()) : ChannelList{};
}

// Fetches the device's list again at each call, so a row number counted earlier may now lie past
// its end; that gives null, as does a null device.
PLCameraPickerBase::ChannelPtr PLCameraPickerBase::channelOfDeviceRow(const DevicePtr &device, int row) const
{
    const ChannelList list = channelsOf(device);
    return row >= 0 && row < static_cast<int>(list.size()) ? list[static_cast<size_t>(row)] : nullptr;
}

// Section numbers in the device section helpers index this list. It is replaced as a whole, so
// those numbers hold only until the next call, while channels are read from the store each time.
void PLCameraPickerBase::reloadDeviceSections()
{
    deviceArray_ = services().devices.deviceInfoList();
}

int PLCameraPickerBase::deviceSectionRowCount(int section) const
{
    return section >= 0 && section < static_cast<int>(deviceArray_.size())
               ? static_cast<int>(channelsOf(deviceArray_[static_cast<size_t>(section)]).size())
               : 0;
}

// The section must be a valid index of deviceArray_; unlike deviceSectionRowCount, this does not
// check it.
void PLCameraPickerBase::fillDeviceSectionHeader(PLVideoListTableViewCell *cell, int section)
{
    fillDeviceHeader(cell, section, deviceArray_[static_cast<size_t>(section)]);
    cell->selectButton()->hide();
    cell->jianTouImageView()->hide();
}

PLCameraPickerBase::ChannelPtr PLCameraPickerBase::fillDeviceSectionRow(PLVideoRowTableViewCell *cell, int section,
                                                                        int row)
{
    const DevicePtr &device = deviceArray_[static_cast<size_t>(section)];
    cell->selectButton()->hide();
    cell->jianTouImageView()->show();
    cell->styleLabel()->setText(QString());
    const ChannelPtr channel = channelOfDeviceRow(device, row);
    if (channel) {
        showChannel(cell, device, channel);
    }
    return channel;
}

// The mark is passed as a member function, so pickers that keep their ticks in different marks of
// the channel can share this code.
void PLCameraPickerBase::fillTickRow(PLVideoRowTableViewCell *cell, const DevicePtr &device, int row,
                                     const ChannelList &existing, bool (PLChannelInfoBean::*ticked)() const)
{
    const ChannelPtr channel = channelOfDeviceRow(device, row);
    if (!channel) {
        return;
    }
    showChannel(cell, device, channel);
    const bool there = PLCameraListModel::channelInfoInExistingChannelList(*channel, existing);
    cell->selectButton()->setEnabled(!there);
    // A channel already there is shown unticked even if its mark is set, so a disabled box never
    // appears ticked.
    cell->selectButton()->setChecked(!there && ((*channel).*ticked)());
}

void PLCameraPickerBase::fillDeviceHeader(PLVideoListTableViewCell *cell, int section, const DevicePtr &device)
{
    cell->deviceNameLabel()->setText(device->getDeviceName());
    const auto local = device->localDeviceInfo();
    // The demonstration device shows as online: it logs in when one of its channels plays.
    const PLDeviceState state = local && local->isDemo() ? PLDeviceState::online() : device->state();
    // The picture and its accessible name come from the same state, so a demonstration device
    // whose own state is offline gets nvr_1 and the online wording together.
    cell->deviceImageView()->setImageName(state.isOnline() ? QStringLiteral("nvr_1") : QStringLiteral("nvr_2"));
    cell->deviceImageView()->setAccessibleName(PLLocalizedString(state.wordKey()));
    cell->setDeviceInfoBean(device);
    cell->styleLabel()->hide();
    cell->logoImageView()->setImageName(isUnfolded(section) ? QStringLiteral("unfold_two")
                                                            : QStringLiteral("fold_two"));
}

// The channel must not be null, though its detail may be, which gives an empty name. A null device
// is allowed and is handled by setCameraIcon.
void PLCameraPickerBase::showChannel(PLVideoRowTableViewCell *cell, const DevicePtr &device, const ChannelPtr &channel)
{
    cell->setChannelInfoBean(channel);
    const auto detail = channel->channelDetailInfo();
    cell->deviceNameLabel()->setText(detail ? detail->channelName() : QString());
    setCameraIcon(cell->logoImageView(), device, channel.get());
}

void PLCameraPickerBase::setCameraIcon(PLNamedImageView *view, const DevicePtr &device,
                                       const PLChannelInfoBean *channel)
{
    if (!device) {
        view->setImageName(QStringLiteral("camera_2"));
        return;
    }
    if (device->state().isOnline()) {
        const auto detail = channel ? channel->channelDetailInfo() : nullptr;
        // A missing detail counts as -1. Only 1 and 0 choose a picture; with another value the
        // view keeps the image it had.
        const int32_t status = detail ? detail->statusCode() : -1;
        if (status == 1) {
            view->setImageName(QStringLiteral("camera_1"));
        } else if (status == 0) {
            view->setImageName(QStringLiteral("camera_2"));
        }
    } else {
        view->setImageName(QStringLiteral("camera_2"));
    }
    // Runs last so that it overrides the choice above: an offline demonstration device is first
    // given camera_2 and ends with camera_1.
    if (const auto local = device->localDeviceInfo(); local && local->isDemo()) {
        view->setImageName(QStringLiteral("camera_1"));
    }
}
