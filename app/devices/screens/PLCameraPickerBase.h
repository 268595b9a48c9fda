#pragma once
// What the three camera pickers share: a folding table of sections (a header row each, rows
// below an unfolded header), redrawn at each change of a device's state while the screen is
// visible, the icons of devices (named by the device's state) and channels, and (in the two
// live-view pickers) the add-device chooser behind the add button.
#include "devices/model/PLDeviceStores.h"

#include "devices/screens/PLChooseAddDeviceTypeView.h"
#include "devices/screens/PLVideoRowTableViewCell.h"
#include "foundation/screens/PLBaseViewController.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

class PLCameraPickerBase : public PLBaseViewController, public PLChooseAddDeviceTypeViewDelegate {
    Q_OBJECT

public:
    using ChannelPtr = PLDeviceStores::ChannelPtr;
    using ChannelList = PLDeviceStores::ChannelList;
    using DevicePtr = PLDeviceStores::DevicePtr;

    static constexpr int kSectionHeight = PLVideoListTableViewCell::kHeight;

    // The stores of `services` (the shared ones when not given).
    PLCameraPickerBase(QWidget *parent, std::optional<PLDeviceStores> services, bool withChooser);
    ~PLCameraPickerBase() override;

    // The table's rows as shown (null when the section or row is not shown).
    PLVideoListTableViewCell *headerCell(int section) const;
    PLVideoRowTableViewCell *rowCell(int section, int row) const;
    int sectionCount() const { return static_cast<int>(headerCells_.size()); }
    int rowCount(int section) const;
    QScrollArea *videoTableView() const { return videoTableView_; }
    PLChooseAddDeviceTypeView *chooseAddDeviceTypeView() const { return chooseAddDeviceTypeView_; }
    QPushButton *addButton() const { return addButton_; }
    const QStringList &selectedArr() const { return selectedArr_; }
    const std::vector<DevicePtr> &deviceArray() const { return deviceArray_; }

    // The header's background button: folds or unfolds the section and redraws.
    void doButton(int section);
    void scrollToHeader(int section);
    // Redraws the table from the stores.
    void reloadDeviceList();
    void onRightBarButtonClick();
    void onClick(QPushButton *sender) override;

    void viewDidAppear() override;
    void viewDidDisappear() override;

protected:
    PLDeviceStores services() const;
    // The text of a section number in selectedArr.
    virtual QString sectionKey(int section) const { return QString::number(section); }
    bool isUnfolded(int section) const { return selectedArr_.contains(sectionKey(section)); }
    // Whether doButton scrolls the section to the top (the live-view pickers).
    virtual bool scrollsToHeader() const { return chooseAddDeviceTypeView_ != nullptr; }

    // The table's content, asked at each redraw.
    virtual void reloadArrays() = 0;
    virtual int numberOfSections() const = 0;
    virtual int numberOfRowsInSection(int section) const = 0;
    virtual void fillHeader(PLVideoListTableViewCell *cell, int section) = 0;
    virtual void fillRow(PLVideoRowTableViewCell *cell, int section, int row) = 0;
    virtual void didSelectRow(PLVideoRowTableViewCell *cell) { Q_UNUSED(cell); }
    virtual void onSelectButtonInSection(PLVideoListTableViewCell *cell, int section)
    {
        Q_UNUSED(cell);
        Q_UNUSED(section);
    }
    virtual void onSelectButtonInRow(PLVideoRowTableViewCell *cell) { Q_UNUSED(cell); }

    // The device header's name, icon (named by the device's state) and fold arrow.
    void fillDeviceHeader(PLVideoListTableViewCell *cell, int section, const DevicePtr &device);
    // The camera icon of a channel of `device` (null: the device record has gone).
    static void setCameraIcon(PLNamedImageView *view, const DevicePtr &device, const PLChannelInfoBean *channel);
    // A channel row's record, name and camera icon.
    static void showChannel(PLVideoRowTableViewCell *cell, const DevicePtr &device, const ChannelPtr &channel);
    // The device's channels in the registry.
    ChannelList channelsOf(const DevicePtr &device) const;
    ChannelPtr channelOfDeviceRow(const DevicePtr &device, int row) const;

    // The one-channel pickers' sections: every device, its channels as plain rows (no tick box; an
    // arrow on the rows).
    void reloadDeviceSections();
    int deviceSectionRowCount(int section) const;
    void fillDeviceSectionHeader(PLVideoListTableViewCell *cell, int section);
    // The row's channel, read afresh (the list may have lost channels since the rows were counted);
    // null, and the row left empty, when there is none.
    ChannelPtr fillDeviceSectionRow(PLVideoRowTableViewCell *cell, int section, int row);
    // The multi-channel pickers' rows: the channel's name and icon and its tick box, disabled for a
    // channel among `existing` (there already), else ticked as the channel's `ticked` mark says; the
    // row left empty when the device has no such channel.
    void fillTickRow(PLVideoRowTableViewCell *cell, const DevicePtr &device, int row, const ChannelList &existing,
                     bool (PLChannelInfoBean::*ticked)() const);

    void initViews() override;
    void loadData() override;
    // The area under the table (start or save button), owned by the subclass.
    QVBoxLayout *mainLayout() const { return mainLayout_; }
    void resizeEvent(QResizeEvent *event) override;

    std::vector<DevicePtr> deviceArray_;
    ChannelList channelArray_;

private:
    std::optional<PLDeviceStores> services_;
    QStringList selectedArr_;
    QMetaObject::Connection stateConnection_;
    QVBoxLayout *mainLayout_ = nullptr;
    QScrollArea *videoTableView_ = nullptr;
    QWidget *tableContent_ = nullptr;
    QPushButton *addButton_ = nullptr;
    PLChooseAddDeviceTypeView *chooseAddDeviceTypeView_ = nullptr;
    std::vector<PLVideoListTableViewCell *> headerCells_;
    std::vector<std::vector<PLVideoRowTableViewCell *>> rowCells_;
};
