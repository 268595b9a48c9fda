#pragma once
// The one-channel picker, opened for one pane of the live screen: a click on a channel binds it
// to that pane (the live screen decides where a channel it already shows goes).
#include "devices/screens/PLCameraPickerBase.h"
#include "foundation/screens/PLScreenMap.h"
#include "live/model/PLLiveModel.h"

class PLSingleCameraViewControllerDelegate {
public:
    virtual ~PLSingleCameraViewControllerDelegate() = default;
    virtual void bindChannelInfo(const PLLiveModel::ChannelPtr &channel, int32_t index) = 0;
};

// The pane to fill, and who takes the chosen channel: the opener, which lies beneath the picker on
// the navigation stack and so outlives it (not owned).
struct PLSingleCameraArguments {
    int32_t paneIndex = 0;
    PLSingleCameraViewControllerDelegate *delegate = nullptr;
};

class PLSingleCameraViewController : public PLCameraPickerBase, public PLScreenTakes<PLSingleCameraArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLSingleCameraViewController";

    explicit PLSingleCameraViewController(QWidget *parent = nullptr,
                                          std::optional<PLDeviceStores> services = std::nullopt);
    ~PLSingleCameraViewController() override;

    void setDelegate(PLSingleCameraViewControllerDelegate *delegate) { delegate_ = delegate; }
    PLSingleCameraViewControllerDelegate *delegate() const { return delegate_; }
    int32_t selectIndex() const { return selectIndex_; }
    void takeArguments(const PLSingleCameraArguments &arguments) override
    {
        selectIndex_ = arguments.paneIndex;
        delegate_ = arguments.delegate;
    }
    const ChannelPtr &channelInfo() const { return channelInfo_; }

    void popViewControlWithBean(const ChannelPtr &channel);

protected:
    void reloadArrays() override;
    int numberOfSections() const override { return static_cast<int>(deviceArray_.size()); }
    int numberOfRowsInSection(int section) const override;
    void fillHeader(PLVideoListTableViewCell *cell, int section) override;
    void fillRow(PLVideoRowTableViewCell *cell, int section, int row) override;
    void didSelectRow(PLVideoRowTableViewCell *cell) override;

private:
    ChannelPtr channelInfo_;
    int32_t selectIndex_ = 0;
    PLSingleCameraViewControllerDelegate *delegate_ = nullptr;
};
