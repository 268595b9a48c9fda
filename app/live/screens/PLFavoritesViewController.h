/*
 * Two screens built on one pattern: a vector of beans, a table of cells made from it, and delegate
 * calls that come back from the cells with a row number. The group screen opens the channel screen
 * by passing PLFavoritesGroupArguments, a copy of the group, and does not hear from it again
 * through these types. Both accept their services at construction, so a test can supply its own
 * store, and fall back on the shared ones. Bean vector and cell vector have to stay in step; the
 * private reloadData of each class sees to that.
 */
#pragma once
// The favourites section's first screen: the user's named groups, added and renamed through the
// naming panel, deleted by their row's button; a click opens the group's channels.
//
// PLFavoritesChannelViewController: one group's channels, deleted by their row's button, added
// through the favourites picker (which hands them back to it as its delegate).
#include "devices/model/PLFavoritesBean.h"
#include "live/screens/PLFavoritesCameraListViewController.h"
#include "live/screens/PLFavoritesTableViewCell.h"
#include "live/model/PLLiveModel.h"

#include "foundation/NotificationCenter.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"

#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

class PLFavoritesViewController : public PLBaseHomeViewController, public PLFavoritesTableViewCellDelegate {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLFavoritesViewController";
    static constexpr const char *kSection = PLScreenNames::kFavoritesSection;
    static constexpr const char *kNameExistsToast = "收藏名称已存在";
    static constexpr const char *kAddFailedToast = "添加失败";
    static constexpr const char *kModifyFailedToast = "修改失败";
    static constexpr const char *kDeleteFailedToast = "删除失败";

    explicit PLFavoritesViewController(QWidget *parent = nullptr, PLTimerSource *timers = nullptr,
                                       std::optional<PLLiveModel::Services> services = std::nullopt);
    ~PLFavoritesViewController() override;

    // A reference to the live model, which adds, deletes and loads change; copy it to keep a
    // state.
    const std::vector<PLFavoritesBean> &list() const { return list_; }
    bool isEdit() const { return isEdit_; }
    int32_t selectedIndex() const { return selectedIndex_; }
    QWidget *toastView() const { return toastView_; }
    QLineEdit *nameTextField() const { return nameTextField_; }
    QWidget *favBgView() const { return favBgView_; }
    PLFavoritesTableViewCell *cell(int row) const;
    QPushButton *addButton() const { return addButton_; }
    // What the screen shows while there is no group (null once there is one).
    QWidget *emptyView() const { return emptyView_; }
    static constexpr const char *kEmptyTitleText = "暂无收藏";
    static constexpr const char *kEmptyHintText =
        "收藏把常看的通道编成一组，在实况中一次全部打开。点击“新建收藏”或右上角的“+”添加一个分组，再选择其中的通道。";
    static constexpr const char *kEmptyButtonText = "新建收藏";
    QPushButton *trueButton() const { return trueButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

    // The three delegate calls come from the row cells. The row is an index into list_, checked
    // before it is used.
    void seletedCellWithIndexPath(int row) override;
    void longPressCellWithIndexPath(int row) override;
    void deleteMethodsWithIndexPath(int row) override;
    void onAddButtonClick();
    void onCancelButtonClick();
    void onTrueButtonClick();
    // These act at once: the name rules and the duplicate check are in onTrueButtonClick, so a
    // direct caller has to check the name itself. A row out of range is ignored.
    void addFavoritesWithName(const QString &name);
    void modifyFavoritesWithIndex(int row, const QString &name);
    void deleteFavoritesWithIndex(int row);
    void jumpFavoritesChannelViewControllerWithIndex(int row);

protected:
    void loadData() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadData();
    QWidget *makeEmptyView(QWidget *parent);
    void nameEdited(const QString &text);
    PLLiveModel::Services services() const;

    PLTimerSource *timers_ = nullptr;
    // Empty means the shared services, asked for again at each use.
    std::optional<PLLiveModel::Services> services_;
    std::vector<PLFavoritesBean> list_;
    // True while the naming panel was last opened for a rename; it is not reset when the panel
    // closes.
    bool isEdit_ = false;
    // The row being renamed. It has meaning while isEdit_ is true and is written by a long press
    // alone.
    int32_t selectedIndex_ = 0;
    QWidget *toastView_ = nullptr;
    QScrollArea *favTableView_ = nullptr;
    QLineEdit *nameTextField_ = nullptr;
    QWidget *favBgView_ = nullptr;
    QPushButton *addButton_ = nullptr;
    // Owned by the table's content, as the cells are; this is a plain pointer that reloadData sets
    // anew.
    QWidget *emptyView_ = nullptr;
    QPushButton *trueButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    // The last text of the field that was let through, put back when an edit is refused.
    QString acceptedName_;
    // One entry per group, in the order of list_. The pointers are borrowed and end with the
    // content they stand in.
    std::vector<PLFavoritesTableViewCell *> cells_;
};

// The group the channel list shows.
struct PLFavoritesGroupArguments {
    PLFavoritesBean group;
};

// Takes its group as an argument after construction, through PLScreenTakes, because the screen
// map's factory has none to give.
class PLFavoritesChannelViewController : public PLBaseViewController,
                                         public PLFavoritesTableViewCellDelegate,
                                         public PLFavoritesPickerDelegate,
                                         public PLScreenTakes<PLFavoritesGroupArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLFavoritesChannelViewController";

    explicit PLFavoritesChannelViewController(QWidget *parent = nullptr,
                                              std::optional<PLLiveModel::Services> services = std::nullopt);
    ~PLFavoritesChannelViewController() override;

    // Stores the group and loads nothing: loadData reads it later, for the title as well as for
    // the rows.
    void takeArguments(const PLFavoritesGroupArguments &arguments) override { favorites_ = arguments.group; }
    const std::optional<PLFavoritesBean> &favorites() const { return favorites_; }
    const std::vector<PLFavoritesChannelBean> &dataList() const { return dataList_; }
    PLFavoritesTableViewCell *cell(int row) const;
    QPushButton *editButton() const { return editButton_; }

    // Clicks and long presses on a channel row have no effect; the delegate interface still asks
    // for both.
    void seletedCellWithIndexPath(int row) override { Q_UNUSED(row); }
    void longPressCellWithIndexPath(int row) override { Q_UNUSED(row); }
    void deleteMethodsWithIndexPath(int row) override;
    void onEditButtonClick();
    // The picker's channels join the group.
    void didPickChannels(const PLLiveModel::ChannelList &channels) override;
    // Turns picked channels into rows for this group and drops those it already holds, so the
    // result can be shorter than the input or empty.
    std::vector<PLFavoritesChannelBean>
    favoritesChannelListFromChannelInfoList(const PLLiveModel::ChannelList &list) const;
    static PLLiveModel::ChannelList
    channelInfoListFromFavoritesChannelList(const std::vector<PLFavoritesChannelBean> &rows);
    // Replaces dataList_ from the store on success; an empty list counts as a failure.
    void addFavoritesChannelList(std::vector<PLFavoritesChannelBean> rows);
    void deleteFavoritesChannelWithIndex(int row);

protected:
    void loadData() override;

private:
    void reloadData();
    PLLiveModel::Services services() const;

    std::optional<PLLiveModel::Services> services_;
    std::vector<PLFavoritesChannelBean> dataList_;
    // Empty until takeArguments is called. Loading then skips the query, and adding channels is
    // refused.
    std::optional<PLFavoritesBean> favorites_;
    QScrollArea *devTableView_ = nullptr;
    QPushButton *editButton_ = nullptr;
    std::vector<PLFavoritesTableViewCell *> cells_;
};

class PLScreenMap;
// The camera pickers and the favourites screens in the screen map.
void registerCameraPickerScreens(PLScreenMap &map);
