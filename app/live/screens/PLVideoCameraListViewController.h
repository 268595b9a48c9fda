#pragma once
// The multi-camera picker, opened from the live screen's camera-list button: the user's
// favourites groups, then the devices with their channels, in one folding table. The user ticks
// channels (or one group) and starts live view with them; channels already in a pane are shown
// with a disabled tick box and never handed over.
#include "devices/screens/PLCameraPickerBase.h"
#include "foundation/screens/PLScreenMap.h"
#include "live/model/PLLiveModel.h"
#include "devices/model/PLFavoritesBean.h"

class PLBaseAlternateButton;

class PLVideoCameraListViewControllerDelegate {
public:
    virtual ~PLVideoCameraListViewControllerDelegate() = default;
    virtual void addChannelInfoList(const PLLiveModel::ChannelList &list) = 0;
    virtual void addFavoritesBean(const PLFavoritesBean &group) = 0;
};

// Who takes the chosen channels - the opener, which lies beneath the picker on the navigation stack
// and so outlives it (not owned) - and the channels its panes already show.
struct PLVideoCameraListArguments {
    PLVideoCameraListViewControllerDelegate *delegate = nullptr;
    PLLiveModel::ChannelList existingChannels;
};

class PLVideoCameraListViewController : public PLCameraPickerBase, public PLScreenTakes<PLVideoCameraListArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "VideoCameraListViewController";
    static constexpr const char *kStartText = "开始实况";
    static constexpr const char *kSelectChannelToast = "请选择通道";
    static constexpr const char *kOneFavoriteToast = "只允许一次播放一个收藏";

    explicit PLVideoCameraListViewController(QWidget *parent = nullptr,
                                             std::optional<PLDeviceStores> services = std::nullopt);
    ~PLVideoCameraListViewController() override;

    void takeArguments(const PLVideoCameraListArguments &arguments) override
    {
        delegate_ = arguments.delegate;
        existingChannelList_ = arguments.existingChannels;
    }
    PLVideoCameraListViewControllerDelegate *delegate() const { return delegate_; }
    const ChannelList &existingChannelList() const { return existingChannelList_; }

    const ChannelList &checkBoxArray() const { return checkBoxArray_; }
    const std::vector<PLFavoritesChannelBean> &checkFavoritesArray() const { return checkFavoritesArray_; }
    const std::vector<PLFavoritesBean> &favoritesList() const { return favoritesList_; }
    const std::optional<PLFavoritesBean> &selectedFavoritesBean() const { return selectedFavoritesBean_; }
    PLBaseAlternateButton *startLiveButton() const { return startLiveButton_; }

    void onStartLiveButtonClick();
    void refreshStartLiveButton();
    // Unmarks every device and channel of the device list.
    void clearData();
    // Ticks the group of that rowid with its online (or demo) channels and unticks every other
    // group; no rowid unticks all.
    void setFavoritesListDeSelectedButBean(std::optional<int32_t> rowid);

    void viewDidDisappear() override;

protected:
    QString sectionKey(int section) const override { return QString::number(static_cast<unsigned long>(section)); }
    void initData() override;
    void initViews() override;
    void loadData() override;
    void reloadArrays() override;
    int numberOfSections() const override;
    int numberOfRowsInSection(int section) const override;
    void fillHeader(PLVideoListTableViewCell *cell, int section) override;
    void fillRow(PLVideoRowTableViewCell *cell, int section, int row) override;
    void onSelectButtonInSection(PLVideoListTableViewCell *cell, int section) override;
    void onSelectButtonInRow(PLVideoRowTableViewCell *cell) override;

private:
    int groupCount() const { return static_cast<int>(favoritesList_.size()); }
    DevicePtr deviceOfSection(int section) const;
    bool isExisting(const PLChannelInfoBean &channel) const;

    ChannelList checkBoxArray_;
    std::vector<PLFavoritesBean> favoritesList_;
    std::vector<std::vector<PLFavoritesChannelBean>> favoritesSectionList_;
    std::vector<PLFavoritesChannelBean> checkFavoritesArray_;
    std::optional<PLFavoritesBean> selectedFavoritesBean_;
    PLBaseAlternateButton *startLiveButton_ = nullptr;
    PLVideoCameraListViewControllerDelegate *delegate_ = nullptr;
    ChannelList existingChannelList_;
};
