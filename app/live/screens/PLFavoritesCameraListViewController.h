#pragma once
// The favourites editor's picker: the devices and their channels; the ticked channels go back to
// the editor's delegate on save. Channels already in the group are shown with a disabled tick box;
// the list never holds one channel twice.
#include "devices/screens/PLCameraPickerBase.h"
#include "foundation/screens/PLScreenMap.h"
#include "live/model/PLLiveModel.h"

class QPushButton;

class PLFavoritesPickerDelegate {
public:
    virtual ~PLFavoritesPickerDelegate() = default;
    // The ticked channels, on save.
    virtual void didPickChannels(const PLLiveModel::ChannelList &channels) = 0;
};

// The group's channels, and who hears the picked ones (not owned; it outlives the picker).
struct PLFavoritesPickerArguments {
    PLLiveModel::ChannelList existing;
    PLFavoritesPickerDelegate *delegate = nullptr;
};

class PLFavoritesCameraListViewController : public PLCameraPickerBase,
                                            public PLScreenTakes<PLFavoritesPickerArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLFavoritesCameraListViewController";

    explicit PLFavoritesCameraListViewController(QWidget *parent = nullptr,
                                                 std::optional<PLDeviceStores> services = std::nullopt);
    // Clears the marks.
    ~PLFavoritesCameraListViewController() override;

    void takeArguments(const PLFavoritesPickerArguments &arguments) override
    {
        existingChannelList_ = arguments.existing;
        delegate_ = arguments.delegate;
    }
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
    PLFavoritesPickerDelegate *delegate_ = nullptr;
    QPushButton *saveButton_ = nullptr;
};

Q_DECLARE_METATYPE(PLLiveModel::ChannelList)
