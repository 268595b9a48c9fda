/*
 * Drives two list screens over stored favourites: the user's groups, and the channels of the group
 * that was opened. Each screen keeps a vector of beans as its model and rebuilds its whole table
 * from it after a change, because rows report back by index. The model changes once the store has
 * agreed, or is put back when the store refuses, so the rows follow what was saved. From a group
 * row the path leads to the channel screen, on to the picker, and back through didPickChannels
 * into the store. The screen map's entries for these screens and the pickers are made at the end.
 */
#include "live/screens/PLFavoritesViewController.h"

#include "live/model/PLFavoritesName.h"
#include "live/screens/PLFavoritesCameraListViewController.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/screens/PLSingleCameraViewController.h"
#include "live/screens/PLVideoCameraListViewController.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QScrollArea *makeTable(QWidget *parent, const QString &name)
{
    auto *table = new QScrollArea(parent);
    table->setAccessibleName(name);
    // The content follows the viewport's width, so rows fill the table without a horizontal bar;
    // otherwise the content would keep its own size.
    table->setWidgetResizable(true);
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return table;
}

// The screen's column: a bar with its "+" button (its object name for the tests, its accessible name
// and tool tip saying what it adds) over a table named by what it lists.
QScrollArea *layOutBarAndTable(QWidget *screen, QPushButton **plus, const QString &plusName, const QString &what,
                               const QString &tableName)
{
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(screen);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    // The stretch takes the free width and pushes the button to the right end of the bar.
    barLayout->addStretch(1);
    *plus = new QPushButton(QStringLiteral("+"), bar);
    (*plus)->setObjectName(plusName);
    (*plus)->setFixedSize(32, 28);
    (*plus)->setAccessibleName(what);
    (*plus)->setToolTip(what);
    (*plus)->setStyleSheet(QStringLiteral("font-size:20px;color:#4a96e5;border:none;"));
    barLayout->addWidget(*plus);
    layout->addWidget(bar);
    QScrollArea *table = makeTable(screen, tableName);
    // Stretch 1 gives the table all the height that the bar leaves.
    layout->addWidget(table, 1);
    return table;
}

// A new content for the table; the old one (which may hold the clicked row) goes later.
QVBoxLayout *freshContent(QScrollArea *table)
{
    // takeWidget hands ownership back, so the old content has to be disposed of here or it would
    // leak. It can still be in use further up the call stack: a row's delete request runs through
    // the delegate into reloadData and so to this line. deleteLater waits for the event loop, when
    // that call has returned.
    if (QWidget *old = table->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Made without a parent: nothing owns the content until finishContent puts it in the table, so
    // a call here has to be followed by one there.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("favoritesTable"));
    // The id selector keeps the white to the content itself; a bare background rule would pass
    // down to the rows.
    content->setStyleSheet(QStringLiteral("#favoritesTable{background:white;}"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Completes what freshContent began. The stretch goes in after the last row and holds a short list
// at the top instead of spreading it over the height. The content is found as the layout's parent
// widget, and setWidget makes the table its owner.
void finishContent(QScrollArea *table, QVBoxLayout *layout)
{
    layout->addStretch(1);
    table->setWidget(layout->parentWidget());
}

} // namespace

// The group list ---------------------------------------------------------------------------------

PLFavoritesViewController::PLFavoritesViewController(QWidget *parent, PLTimerSource *timers,
                                                     std::optional<PLLiveModel::Services> services)
    : PLBaseHomeViewController(parent), timers_(timers), services_(std::move(services))
{
    navigationTitleLabel()->setText(PLLocalizedString(PLScreenNames::kFavoritesSectionTitle));
    favTableView_ =
        layOutBarAndTable(this, &addButton_, QStringLiteral("addFavoritesButton"), PLLocalizedString("新建收藏"),
                          PLLocalizedString(PLScreenNames::kFavoritesSectionTitle));

    // The naming panel, over the list while in use.
    toastView_ = new QWidget(this);
    toastView_->setObjectName(QStringLiteral("namingPanel"));
    // Lets a plain QWidget draw the border as well as the background of its style sheet.
    toastView_->setAttribute(Qt::WA_StyledBackground);
    toastView_->setStyleSheet(QStringLiteral("#namingPanel{background:white;border:1px solid #d0d0d0;}"));
    auto *panel = new QVBoxLayout(toastView_);
    favBgView_ = new QWidget(toastView_);
    favBgView_->setObjectName(QStringLiteral("favBgView"));
    favBgView_->setAttribute(Qt::WA_StyledBackground);
    auto *frame = new QHBoxLayout(favBgView_);
    frame->setContentsMargins(4, 4, 4, 4);
    nameTextField_ = new QLineEdit(favBgView_);
    nameTextField_->setPlaceholderText(PLLocalizedString("请输入收藏名称"));
    // The field's focus changes reach eventFilter, which draws or removes the frame around it.
    nameTextField_->installEventFilter(this);
    frame->addWidget(nameTextField_);
    panel->addWidget(favBgView_);
    auto *buttons = new QHBoxLayout;
    cancelButton_ = new QPushButton(PLLocalizedString("取消"), toastView_);
    trueButton_ = new QPushButton(PLLocalizedString("确定"), toastView_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(trueButton_);
    panel->addLayout(buttons);
    toastView_->hide();
    // The callback is the Cancel button's own handler, so whoever runs it hides the panel and
    // empties the field in the same way as a click.
    PLLayers::setLayer(toastView_, [this] { onCancelButtonClick(); });

    connect(addButton_, &QPushButton::clicked, this, &PLFavoritesViewController::onAddButtonClick);
    connect(cancelButton_, &QPushButton::clicked, this, &PLFavoritesViewController::onCancelButtonClick);
    connect(trueButton_, &QPushButton::clicked, this, &PLFavoritesViewController::onTrueButtonClick);
    // textEdited comes from the user's edits and not from setText, so nameEdited can put text back
    // into the field without calling itself.
    connect(nameTextField_, &QLineEdit::textEdited, this, &PLFavoritesViewController::nameEdited);
    // setText clears the modified flag, so text set by code passes here unchecked and becomes the
    // text the next edit is compared with. A long press relies on this: the group's present name
    // is the starting point of the rename. Typing sets the flag and is left to nameEdited.
    connect(nameTextField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!nameTextField_->isModified()) {
            acceptedName_ = text;
        }
    });
}

PLFavoritesViewController::~PLFavoritesViewController() = default;

// An injected set of services wins; without one the shared set is fetched on each call, not held
// from construction on.
PLLiveModel::Services PLFavoritesViewController::services() const
{
    return services_ ? *services_ : PLLiveModel::Services::shared();
}

// The base class loads first; then list_ is replaced by the store's groups and the table is built
// from them.
void PLFavoritesViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    list_ = services().favorites.queryAllFavoritesList();
    reloadData();
}

// Builds each row anew from list_. The index given to a cell is what it later hands back through
// the delegate, so after an insert or erase the rows must be rebuilt, or a click would act on the
// wrong group.
void PLFavoritesViewController::reloadData()
{
    QVBoxLayout *layout = freshContent(favTableView_);
    // The old cells go with the old content; their pointers must not outlive this call.
    cells_.clear();
    for (size_t i = 0; i < list_.size(); ++i) {
        auto *cell = new PLFavoritesTableViewCell(layout->parentWidget(), timers_);
        cell->nameLabel()->setText(list_[i].favoritesName);
        cell->setCellWithDelegate(this, static_cast<int>(i), false);
        layout->addWidget(cell);
        cells_.push_back(cell);
    }
    // Assigned on each reload, so the pointer to the previous view, which went with the old
    // content, does not linger once there are groups.
    emptyView_ = list_.empty() ? makeEmptyView(layout->parentWidget()) : nullptr;
    if (emptyView_) {
        layout->addWidget(emptyView_);
    }
    finishContent(favTableView_, layout);
}

// The view belongs to the table's content and is replaced at the next reload. Its button leads to
// the same handler as the "+" in the bar, so both open the naming panel for a new group.
QWidget *PLFavoritesViewController::makeEmptyView(QWidget *parent)
{
    // With no group yet: what a favourite is for and how to make one.
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("favoritesEmptyView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 48, 24, 24);
    column->setSpacing(12);
    auto *title = new QLabel(PLLocalizedString(kEmptyTitleText), view);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:17px;font-weight:bold;color:#333333;"));
    auto *hint = new QLabel(PLLocalizedString(kEmptyHintText), view);
    hint->setObjectName(QStringLiteral("favoritesEmptyHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color:#666666;"));
    auto *create = new QPushButton(PLLocalizedString(kEmptyButtonText), view);
    create->setObjectName(QStringLiteral("favoritesEmptyAddButton"));
    create->setMinimumHeight(40);
    create->setStyleSheet(QStringLiteral("QPushButton{background:#8abff5;color:white;border:none;}"
                                         "QPushButton:pressed{background:#4a96e5;}"));
    connect(create, &QPushButton::clicked, this, &PLFavoritesViewController::onAddButtonClick);
    column->addWidget(title);
    column->addWidget(hint);
    column->addWidget(create);
    return view;
}

// Null for a row outside the table. A cell got here is good until the next reloadData, which
// replaces the cells.
PLFavoritesTableViewCell *PLFavoritesViewController::cell(int row) const
{
    return row >= 0 && row < static_cast<int>(cells_.size()) ? cells_[static_cast<size_t>(row)] : nullptr;
}

void PLFavoritesViewController::seletedCellWithIndexPath(int row)
{
    jumpFavoritesChannelViewControllerWithIndex(row);
}

// Opens the channel screen with a copy of the group, so a later change to list_ does not reach a
// screen that is already open. A row out of range, or an identifier for which no screen comes
// back, does nothing.
void PLFavoritesViewController::jumpFavoritesChannelViewControllerWithIndex(int row)
{
    if (row < 0 || row >= static_cast<int>(list_.size())) {
        return;
    }
    QWidget *screen = PLMultStoryboard::instantiateWith(QLatin1String(PLFavoritesChannelViewController::kIdentifier),
                                                        PLFavoritesGroupArguments{list_[static_cast<size_t>(row)]});
    if (!screen) {
        return;
    }
    // The new screen has no parent yet. The navigation controller receives it when there is one;
    // without one it is deleted here, as nothing else would hold it.
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->pushViewController(screen, true);
    } else {
        delete screen;
    }
}

// Opens the naming panel for a rename: the row is kept in selectedIndex_, the field starts with
// the present name, and isEdit_ tells onTrueButtonClick to modify and not to add.
void PLFavoritesViewController::longPressCellWithIndexPath(int row)
{
    if (row < 0 || row >= static_cast<int>(list_.size())) {
        return;
    }
    selectedIndex_ = row;
    nameTextField_->setText(list_[static_cast<size_t>(row)].favoritesName);
    isEdit_ = true;
    // 20 pixels are left free on either side: on a screen 400 wide the panel is 360 wide, 60 below
    // the top and 110 high. raise puts it over siblings made after it.
    toastView_->setGeometry(20, 60, width() - 40, 110);
    toastView_->raise();
    toastView_->show();
}

void PLFavoritesViewController::deleteMethodsWithIndexPath(int row)
{
    deleteFavoritesWithIndex(row);
}

void PLFavoritesViewController::onAddButtonClick()
{
    // Decides what the confirm button does: with false it inserts a new group and ignores
    // selectedIndex_.
    isEdit_ = false;
    toastView_->setGeometry(20, 60, width() - 40, 110);
    toastView_->raise();
    toastView_->show();
}

void PLFavoritesViewController::onCancelButtonClick()
{
    toastView_->hide();
    nameTextField_->clear();
}

// The checks run in order, name rules first and then the store's duplicate check. A refusal shows
// a toast and returns with the panel open and the text kept, so the user can correct it. Past the
// checks the panel closes even if the store then fails; the toast from the add or modify step
// tells of that.
void PLFavoritesViewController::onTrueButtonClick()
{
    const QString name = nameTextField_->text();
    // refusalOf gives the text of the reason, or null when the name may be used.
    if (const char *refusal = PLFavoritesName::refusalOf(name)) {
        TOBRToast::showErrorWithText(PLLocalizedString(refusal));
        return;
    }
    if (services().favorites.existFavoritesName(name)) {
        TOBRToast::showErrorWithText(PLLocalizedString(kNameExistsToast));
        return;
    }
    if (isEdit_) {
        modifyFavoritesWithIndex(selectedIndex_, name);
    } else {
        addFavoritesWithName(name);
    }
    // Dropping the focus sends FocusOut through eventFilter, so the blue frame is gone when the
    // panel next opens.
    nameTextField_->clearFocus();
    toastView_->hide();
    nameTextField_->clear();
}

void PLFavoritesViewController::addFavoritesWithName(const QString &name)
{
    PLFavoritesBean group;
    group.favoritesName = name;
    group.liveScreenNumber = 0;
    group.temp = PLFavoritesBean::kNamedGroup;
    // list_ grows after the store has accepted the group, so a failed insert leaves the table as
    // it was.
    if (services().favorites.insertFavorites(group)) {
        list_.push_back(group);
        reloadData();
    } else {
        TOBRToast::showErrorWithText(PLLocalizedString(kAddFailedToast));
    }
}

void PLFavoritesViewController::modifyFavoritesWithIndex(int row, const QString &name)
{
    if (row < 0 || row >= static_cast<int>(list_.size())) {
        return;
    }
    PLFavoritesBean &group = list_[static_cast<size_t>(row)];
    // The store takes the whole bean, so the new name is written into list_ before the update. The
    // old one is kept to put back if the update fails; otherwise the row would show a name that
    // was never saved.
    const QString old = group.favoritesName;
    group.favoritesName = name;
    if (!services().favorites.updateFavorites(group)) {
        group.favoritesName = old;
        TOBRToast::showErrorWithText(PLLocalizedString(kModifyFailedToast));
    }
    reloadData();
}

void PLFavoritesViewController::deleteFavoritesWithIndex(int row)
{
    if (row < 0 || row >= static_cast<int>(list_.size())) {
        return;
    }
    // The store's delete takes the group's channel rows with it.
    if (services().favorites.deleteFavorites(list_[static_cast<size_t>(row)])) {
        // The groups behind the erased one move up by one, which the rebuild then gives to the
        // cells. With three groups and row 1 deleted, the former row 2 becomes row 1; a cell still
        // holding 2 would point past the end.
        list_.erase(list_.begin() + row);
        reloadData();
    } else {
        TOBRToast::showErrorWithText(PLLocalizedString(kDeleteFailedToast));
    }
}

// Judges a user edit by comparing the accepted text with the new one: a permitted edit becomes the
// accepted text, a refused one is undone by writing the accepted text back.
void PLFavoritesViewController::nameEdited(const QString &text)
{
    const QString &before = acceptedName_;
    if (PLFavoritesName::fieldAcceptsEdit(PLFavoritesName::editStart(before, text))) {
        acceptedName_ = text;
        return;
    }
    // Read before setText, which moves the cursor to the end, and limited to the restored length:
    // with 3 characters kept and the cursor at 10, it goes to 3.
    const int cursor = std::min(static_cast<int>(before.size()), nameTextField_->cursorPosition());
    nameTextField_->setText(before);
    nameTextField_->setCursorPosition(cursor);
}

// Watches the field without taking anything from it: the event goes on to the base class, so
// normal focus handling still happens.
bool PLFavoritesViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == nameTextField_) {
        if (event->type() == QEvent::FocusIn) {
            favBgView_->setStyleSheet(QStringLiteral("#favBgView{border:2px solid #4a96e5;}"));
        } else if (event->type() == QEvent::FocusOut) {
            favBgView_->setStyleSheet(QStringLiteral("#favBgView{border:0px;}"));
        }
    }
    return PLBaseHomeViewController::eventFilter(watched, event);
}

// One group's channels --------------------------------------------------------------------------

PLFavoritesChannelViewController::PLFavoritesChannelViewController(QWidget *parent,
                                                                   std::optional<PLLiveModel::Services> services)
    : PLBaseViewController(parent), services_(std::move(services))
{
    devTableView_ = layOutBarAndTable(this, &editButton_, QStringLiteral("addChannelButton"),
                                      PLLocalizedString("添加通道"), PLLocalizedString("通道列表"));
    connect(editButton_, &QPushButton::clicked, this, &PLFavoritesChannelViewController::onEditButtonClick);
}

PLFavoritesChannelViewController::~PLFavoritesChannelViewController() = default;

PLLiveModel::Services PLFavoritesChannelViewController::services() const
{
    return services_ ? *services_ : PLLiveModel::Services::shared();
}

// The group has to arrive through takeArguments before this runs. Without one the title and the
// list stay as they are, and the table is still built, with no rows if none were loaded.
void PLFavoritesChannelViewController::loadData()
{
    PLBaseViewController::loadData();
    if (favorites_) {
        if (navigationTitleLabel()) {
            navigationTitleLabel()->setText(favorites_->favoritesName);
        }
        dataList_ = services().favoritesChannels.queryFavoritesChannelByFavoritesId(favorites_->rowid);
    }
    reloadData();
}

// Same scheme as the group table: rows are rebuilt from dataList_, and a cell's index is its place
// there.
void PLFavoritesChannelViewController::reloadData()
{
    QVBoxLayout *layout = freshContent(devTableView_);
    cells_.clear();
    for (size_t i = 0; i < dataList_.size(); ++i) {
        auto *cell = new PLFavoritesTableViewCell(layout->parentWidget());
        // Both names go into one arg call, which replaces the markers in a single pass. A device
        // called "Hall %2" is therefore shown as written; chained calls would put the channel name
        // inside it.
        cell->nameLabel()->setText(QStringLiteral("%1 %2").arg(dataList_[i].deviceName, dataList_[i].channelName));
        cell->setCellWithDelegate(this, static_cast<int>(i), true);
        layout->addWidget(cell);
        cells_.push_back(cell);
    }
    finishContent(devTableView_, layout);
}

PLFavoritesTableViewCell *PLFavoritesChannelViewController::cell(int row) const
{
    return row >= 0 && row < static_cast<int>(cells_.size()) ? cells_[static_cast<size_t>(row)] : nullptr;
}

// Opens the picker with the channels the group already has, and with this screen as the delegate
// that gets the choice in didPickChannels. As with the channel screen itself, the picker is
// deleted when there is no navigation controller to take it.
void PLFavoritesChannelViewController::onEditButtonClick()
{
    QWidget *picker = PLMultStoryboard::instantiateWith(
        QLatin1String(PLFavoritesCameraListViewController::kIdentifier),
        PLFavoritesPickerArguments{channelInfoListFromFavoritesChannelList(dataList_), this});
    if (!picker) {
        return;
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->pushViewController(picker, true);
    } else {
        delete picker;
    }
}

void PLFavoritesChannelViewController::didPickChannels(const PLLiveModel::ChannelList &channels)
{
    addFavoritesChannelList(favoritesChannelListFromChannelInfoList(channels));
}

std::vector<PLFavoritesChannelBean>
PLFavoritesChannelViewController::favoritesChannelListFromChannelInfoList(const PLLiveModel::ChannelList &list) const
{
    std::vector<PLFavoritesChannelBean> rows;
    // One copy of the services serves the whole loop instead of a lookup for each channel.
    const PLLiveModel::Services s = services();
    for (const auto &channel : list) {
        const auto detail = channel ? channel->channelDetailInfo() : nullptr;
        // A null channel and one without detail are both passed over: there is no channel index to
        // store.
        if (!detail) {
            continue;
        }
        // One row per channel: neither a second copy in the list nor a channel the group holds.
        const auto same = [&](const PLFavoritesChannelBean &r) {
            return r.deviceId == channel->deviceId() && r.channelIndex == detail->channelIndex();
        };
        // A channel is known by device id and channel index together. If the picker returns A/1,
        // A/1 and A/2 while the group holds A/2, one row comes out, for A/1.
        if (std::any_of(rows.begin(), rows.end(), same) || std::any_of(dataList_.begin(), dataList_.end(), same)) {
            continue;
        }
        PLFavoritesChannelBean row;
        // Without a group the id is 0; addFavoritesChannelList refuses to store rows in that case.
        row.fid = favorites_ ? favorites_->rowid : 0;
        row.channelIndex = detail->channelIndex();
        row.channelName = detail->channelName();
        row.deviceId = channel->deviceId();
        const auto device = s.devices.deviceInfoByDeviceId(row.deviceId);
        // The names are copied into the row as they are now, and the table shows these copies. A
        // device the manager does not know gives an empty name, and the row is still made.
        row.deviceName = device ? device->getDeviceName() : QString();
        rows.push_back(row);
    }
    return rows;
}

// The way back from stored rows to channel beans. Device id and channel index are carried over,
// the pair that tells channels apart; the names are not, so the result is no source for captions.
PLLiveModel::ChannelList PLFavoritesChannelViewController::channelInfoListFromFavoritesChannelList(
    const std::vector<PLFavoritesChannelBean> &rows)
{
    PLLiveModel::ChannelList channels;
    for (const PLFavoritesChannelBean &row : rows) {
        auto channel = std::make_shared<PLChannelInfoBean>();
        channel->setDeviceId(row.deviceId);
        // Relies on a newly made PLChannelInfoBean already having its detail object.
        channel->channelDetailInfo()->setChannelIndex(row.channelIndex);
        channels.push_back(std::move(channel));
    }
    return channels;
}

void PLFavoritesChannelViewController::addFavoritesChannelList(std::vector<PLFavoritesChannelBean> rows)
{
    // The tests stop at the first that fails, so favorites_ is dereferenced only when set. An
    // empty list ends in the same toast as a failed insert; that is also what happens when each
    // picked channel was already in the group.
    if (rows.empty() || !favorites_ ||
        !services().favoritesChannels.insertFavoritesChannelList(rows, *favorites_, dataList_)) {
        TOBRToast::showErrorWithText(PLLocalizedString(PLFavoritesViewController::kAddFailedToast));
        return;
    }
    // The rows are read back from the store and not appended, so the table shows what the group
    // now holds there.
    dataList_ = services().favoritesChannels.queryFavoritesChannelByFavoritesId(favorites_->rowid);
    reloadData();
}

void PLFavoritesChannelViewController::deleteMethodsWithIndexPath(int row)
{
    deleteFavoritesChannelWithIndex(row);
}

void PLFavoritesChannelViewController::deleteFavoritesChannelWithIndex(int row)
{
    if (row < 0 || row >= static_cast<int>(dataList_.size())) {
        return;
    }
    // The store goes first; if it refuses, dataList_ and the table stay unchanged and the toast is
    // shown.
    if (services().favoritesChannels.deleteFavoritesChannel(dataList_[static_cast<size_t>(row)])) {
        dataList_.erase(dataList_.begin() + row);
        reloadData();
    } else {
        TOBRToast::showErrorWithText(PLLocalizedString(PLFavoritesViewController::kDeleteFailedToast));
    }
}

// Screens ---------------------------------------------------------------------------------------

void registerCameraPickerScreens(PLScreenMap &map)
{
    // The factories pass no arguments, so a screen is made without a parent and a favourites
    // screen works on the shared services. What a screen needs beyond that, such as the group of
    // the channel screen, is handed over after it is made.
    map.registerScreen(QLatin1String(PLVideoCameraListViewController::kIdentifier),
                       [] { return new PLVideoCameraListViewController; });
    map.registerScreen(QLatin1String(PLSingleCameraViewController::kIdentifier),
                       [] { return new PLSingleCameraViewController; });
    map.registerScreen(QLatin1String(PLFavoritesCameraListViewController::kIdentifier),
                       [] { return new PLFavoritesCameraListViewController; });
    map.registerScreen(QLatin1String(PLFavoritesChannelViewController::kIdentifier),
                       [] { return new PLFavoritesChannelViewController; });
    map.registerScreen(QLatin1String(PLFavoritesViewController::kIdentifier),
                       [] { return new PLFavoritesViewController; });
    // The group list is registered a second time as a section; each registration makes its own
    // instance.
    map.registerSection(QLatin1String(PLFavoritesViewController::kSection),
                        [] { return new PLFavoritesViewController; });
}
