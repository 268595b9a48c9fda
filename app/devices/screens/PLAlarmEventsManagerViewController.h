#pragma once
// The event list section (PLScreenNames::kEventsSection): the rows of its model (PLAlarmEventListModel:
// the alarm and exception events the device manager pulled and stored, newest first), with the unread
// count in the title; edit mode with ticks, select all, mark read, delete after a confirmation and a
// mail export; from an alarm row, live view of its channel or playback from five seconds before it.
// Pulls and device logins run off the GUI thread.

#include "devices/model/PLAlarmEventBean.h"
#include "devices/model/PLAlarmEventListModel.h"
#include "devices/screens/PLAlarmEventsManagerTableViewCell.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/MessageComposer.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PLAlarmEventDao;
class PLChannelInfoBean;
class PLChannelInfoManger;
class QListWidget;
class QMenu;
class QMessageBox;
class QPushButton;
class QLabel;

class PLAlarmEventsManagerViewController : public PLBaseHomeViewController,
                                           public PLAlarmEventsManagerTableViewCellDelegate {
    Q_OBJECT

public:
    static constexpr const char *kSection = PLScreenNames::kEventsSection;
    static constexpr int kBottomBarHeight = 49;

    struct Services {
        PLDeviceInfoManager &manager;
        PLAlarmEventDao &events;
        PLChannelInfoManger &channels;
    };
    static Services sharedServices();

    // The composer the export mails with: the desktop's (xdg-email) unless another is installed (a
    // test's); null puts the desktop's back. Not owned; used on the GUI thread only.
    static void installComposer(MessageComposer *composer);

    explicit PLAlarmEventsManagerViewController(QWidget *parent = nullptr);
    PLAlarmEventsManagerViewController(QWidget *parent, Services services);
    ~PLAlarmEventsManagerViewController() override;

    const PLAlarmEventListModel &model() const { return model_; }
    const std::vector<PLAlarmEventBean> &dataList() const { return model_.dataList(); }
    const std::vector<PLAlarmEventControlBean> &controlList() const { return model_.controlList(); }
    bool isEdit() const { return isEdit_; }
    // A pull or a device login is under way.
    bool isLoading() const { return pending_->load() > 0; }
    PLAlarmEventsManagerTableViewCell *cell(int row) const;
    QListWidget *tableView() const { return tableView_; }
    QPushButton *editButton() const { return editButton_; }
    QWidget *bottomView() const { return bottomView_; }
    QPushButton *selectedAllButton() const { return selectedAllButton_; }
    QPushButton *readButton() const { return readButton_; }
    QPushButton *exportButton() const { return exportButton_; }
    QPushButton *deleteButton() const { return deleteButton_; }
    QPushButton *refreshButton() const { return refreshButton_; }
    QLabel *eventLabel() const { return eventLabel_; }
    QMessageBox *deleteAlert() const { return deleteAlert_.data(); }
    QMenu *exportMenu() const { return exportMenu_.data(); }
    QMessageBox *mailAlert() const { return mailAlert_.data(); }

    int unreadCount() const { return model_.unreadCount(); }
    void loadAlarmEventList();
    void updateAlarmStatus();
    void headerRereshing();
    void hasAlarmEventNotification();
    void onEditButtonClick();
    void onSelectedAllButtonClick();
    void setAllControlCheckedWithStatus(bool checked);
    void onRedButtonClick();
    void onDeleteButtonClick();
    void onExportButtonClick();
    void displayMailComposerSheet();
    // The export's body for the ticked events, in list order.
    QString exportBody() const;

    void selectedCellWithIndexPath(int row, bool isSelected) override;
    void deleteCellWithIndexPath(int row) override;
    void startLiveWithIndexPath(int row) override;
    void playbackWithIndexPath(int row) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void initViews() override;
    void initListener() override;
    void loadData() override;

private:
    void reloadData();
    // Each row as tall as its texts need at the list's width (never less than kHeight).
    void fitRowHeights();
    // The delete alert; `confirmed` runs on "是".
    void openDeleteAlert(std::function<void()> confirmed);
    void deleteAlarmEvent(PLAlarmEventBean event);
    // Marks the row read and finds its channel; null with the toast when it is gone.
    std::shared_ptr<PLChannelInfoBean> channelForJump(int row);
    void runInBackground(std::function<void()> work, std::function<void()> then);
    void observeAlarms();
    void showMailAlert(const QString &text);

    Services services_;
    PLAlarmEventListModel model_;
    bool isEdit_ = false;
    std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
    QListWidget *tableView_ = nullptr;
    QPushButton *editButton_ = nullptr;
    QPushButton *refreshButton_ = nullptr;
    QWidget *bottomView_ = nullptr;
    QPushButton *selectedAllButton_ = nullptr;
    QPushButton *readButton_ = nullptr;
    QPushButton *shareButton_ = nullptr;
    QPushButton *exportButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QLabel *eventLabel_ = nullptr;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QMenu> exportMenu_;
    QPointer<QMessageBox> mailAlert_;
};
