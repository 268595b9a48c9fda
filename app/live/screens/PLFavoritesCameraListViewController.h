#pragma once
// The favourites editor's picker: the devices and their channels; the ticked channels go back to
// the editor in one "getFavroites" notification on save. Channels already in the group are shown
// with a disabled tick box; the list never holds one channel twice.
#include "devices/screens/PLCameraPickerBase.h"
#include "live/model/PLLiveModel.h"

class QPushButton;

// Posted by the favourites picker on save; user info "checkBoxArray" holds the ticked channels
// (a PLLiveModel::ChannelList in the variant).
inline constexpr char EVENT_GET_FAVORITES[] = "getFavroites";
inline constexpr char kCheckBoxArrayKey[] = "checkBoxArray";

class PLFavoritesCameraListViewController : public PLCameraPickerBase {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLFavoritesCameraListViewController";

    explicit PLFavoritesCameraListViewController(QWidget *parent = nullptr, PLTimerSource *timers = nullptr,
                                                 std::optional<PLDeviceStores> services = std::nullopt);
    // Clears the marks.
    ~PLFavoritesCameraListViewController() override;

    // The group's channels, set by the editor before the push.
    void setExistingChannelList(ChannelList list) { existingChannelList_ = std::move(list); }
    const ChannelList &checkBoxArray() const { return checkBoxArray_; }
    QPushButton *saveButton() const { return saveButton_; }

    void onSaveButtonClick();
    void clearData();

protected:
    void reloadArrays() override;
    int numberOfSections() const override { return static_cast<int>(deviceArray_.size()); }
    int numberOfRowsInSection(int section) const override;
    void fillHeader(PLVideoListTableViewCell *cell, int section) override;
    void fillRow(PLVideoRowTableViewCell *cell, int section, int row) override;
    void onSelectButtonInSection(PLVideoListTableViewCell *cell, int section) override;
    void onSelectButtonInRow(PLVideoRowTableViewCell *cell) override;

private:
    bool isExisting(const PLChannelInfoBean &channel) const;
    bool isListed(const PLChannelInfoBean &channel) const;
    void unlist(const PLChannelInfoBean &channel);

    ChannelList checkBoxArray_;
    ChannelList existingChannelList_;
    QPushButton *saveButton_ = nullptr;
};

Q_DECLARE_METATYPE(PLLiveModel::ChannelList)
