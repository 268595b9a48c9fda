#pragma once
// The playback chooser: the devices with their channels in folding sections (redrawn at each change of a
// device's state while shown), a click on a channel opens the date-time picker over the list and locks the list; the
// confirmed time logs the channel's device in when needed, asks the playback screen to play that
// channel from that time ("startPlayback") and goes back to it. The add button opens the add-device
// chooser.
#include "devices/screens/PLCameraPickerBase.h"
#include "foundation/screens/PLScreenMap.h"
#include "playback/screens/PLUICustomDatePickerView.h"

class PLRecordChooserDelegate {
public:
    virtual ~PLRecordChooserDelegate() = default;
    // The channel to play from the time "yyyy-MM-dd HH:mm:ss".
    virtual void startPlayback(std::shared_ptr<PLChannelInfoBean> channel, const QString &time) = 0;
};

// The playback screen that opened the chooser (not owned; it outlives the chooser).
struct PLRecordChooserArguments {
    PLRecordChooserDelegate *delegate = nullptr;
};

class PLRecordCameraListViewController : public PLCameraPickerBase,
                                         public PLUICustomDatePickerViewDelegate,
                                         public PLScreenTakes<PLRecordChooserArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLRecordCameraListViewController";

    explicit PLRecordCameraListViewController(QWidget *parent = nullptr,
                                              std::optional<PLDeviceStores> services = std::nullopt);
    ~PLRecordCameraListViewController() override;

    void takeArguments(const PLRecordChooserArguments &arguments) override { delegate_ = arguments.delegate; }
    QWidget *dateView() const { return dateView_; }
    PLUICustomDatePickerView *datePickerView() const { return datePickerView_; }
    const ChannelPtr &channelInfo() const { return channelInfo_; }

    // PLUICustomDatePickerViewDelegate
    void tureDatePickerWithTime(const QString &time) override;
    void cancelDatePicker() override;

protected:
    void initViews() override;
    void reloadArrays() override;
    int numberOfSections() const override { return static_cast<int>(deviceArray_.size()); }
    int numberOfRowsInSection(int section) const override;
    void fillHeader(PLVideoListTableViewCell *cell, int section) override;
    void fillRow(PLVideoRowTableViewCell *cell, int section, int row) override;
    void didSelectRow(PLVideoRowTableViewCell *cell) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setListLocked(bool locked);
    PLRecordChooserDelegate *delegate_ = nullptr;

    ChannelPtr channelInfo_;
    QWidget *dateView_ = nullptr;
    PLUICustomDatePickerView *datePickerView_ = nullptr;
};
