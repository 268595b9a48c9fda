#pragma once
// The LAN search: the devices that answered a WS-Discovery probe, by ascending address, those
// already stored marked and without a tick; a select-all row, pull-down to search again, and the
// batch-add button ("批量添加(N)") that hands the ticked devices to the device account screen. A
// search that found nothing says so, with what to check, and offers to search again in place of
// the select-all row and the batch-add button.
//
// A search runs off the GUI thread under the busy indicator (about 3 to 6 seconds) and its result
// reaches the list on the GUI thread; a search that ends after its screen closed touches nothing.
#include "devices/screens/PLDeviceScreens.h"
#include "devices/model/PLDiscoveryDeviceInfoBean.h"
#include "foundation/screens/PLBaseViewController.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class PLAutoSearchTableViewCell;
class PLLocalDeviceInfoDao;
class PLTickBox;
class QLabel;
class QPushButton;
class QScrollArea;

class PLAutoSearchDeviceViewController : public PLBaseViewController {
    Q_OBJECT

public:
    using BeanList = std::vector<PLDiscoveryDeviceInfoBeanPtr>;

    static constexpr const char *kIdentifier = "PLAutoSearchDeviceViewController";
    static constexpr const char *kTitle = "设备列表";
    static constexpr const char *kSelectAllText = "全选";
    static constexpr const char *kBatchAddText = "批量添加";
    static constexpr const char *kNoneTickedToast = "请选择通道";
    static constexpr const char *kNoNetworkToast = "网络不可用，请检查网络设置";
    static constexpr const char *kNothingFoundText = "局域网内未搜索到设备";
    static constexpr const char *kNothingFoundHint = "请确认设备已通电，并与本机连接在同一局域网";
    static constexpr const char *kSearchAgainText = "重新搜索";
    // How long a search listens for answers after its probes.
    static constexpr std::chrono::seconds kSearchWait{3};

    explicit PLAutoSearchDeviceViewController(QWidget *parent = nullptr,
                                              std::optional<PLDeviceScreenServices> services = std::nullopt);
    ~PLAutoSearchDeviceViewController() override;

    // One search on the calling thread (never the GUI thread): both probes on every broadcast
    // interface, answers for `wait`, the first answer of each address kept, sorted by address,
    // stored addresses (any port) marked as added. Searches of the process run one at a time.
    static BeanList discoveryDevice(PLLocalDeviceInfoDao &localDevices, std::chrono::milliseconds wait = kSearchWait);
    // Appends the bean unless a listed one has its address.
    static void addDiscoveryDevice(BeanList &list, const PLDiscoveryDeviceInfoBeanPtr &bean);
    // Ascending u32Ip; equal numbers keep their order.
    static void sortDevice(BeanList &list);
    // "批量添加(N)" with N ticked, "批量添加" with none.
    static QString addDeviceButtonTitle(size_t ticked);

    const BeanList &deviceInfoArray() const { return deviceInfoArray_; }
    const BeanList &checkArray() const { return checkArray_; }
    bool isSearching() const { return searching_; }
    int rowCount() const { return static_cast<int>(cells_.size()); }
    PLAutoSearchTableViewCell *cell(int row) const;
    PLTickBox *selectAllButton() const { return selectAllButton_; }
    QPushButton *addDeviceButton() const { return addDeviceButton_; }
    QLabel *titleLabel() const { return titleLabel_; }
    // Shown once a search found nothing: what was found, what to check, and a new search.
    QWidget *nothingFoundView() const { return nothingFoundView_; }
    QPushButton *searchAgainButton() const { return searchAgainButton_; }

    void selectAllDeviceAciton();
    // The tick button of a row.
    void selectAction(QPushButton *button);
    // Pull-down: a new search, or with no network a toast and back.
    void headerRereshing();
    void addDeviceAction();
    void refreshAddDeviceButton();
    void reloadData();

    void viewWillAppear() override;

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;
    void loadData() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PLDeviceScreenServices services() const;
    // Starts a search in the global pool; its result replaces the list on the GUI thread.
    void startSearch(bool fromRefresh);
    // Every bean ticked (or none); the added ones stay out of checkArray.
    void applySelectAll(bool on);
    // The list or, after a search that found nothing, the note in its place.
    void showListOrNote();

    std::optional<PLDeviceScreenServices> services_;
    BeanList deviceInfoArray_;
    BeanList checkArray_;
    bool searching_ = false;

    QLabel *titleLabel_ = nullptr;
    QWidget *selectAllView_ = nullptr;
    QLabel *selectTitleLabel_ = nullptr;
    PLTickBox *selectAllButton_ = nullptr;
    QScrollArea *deviceListTableView_ = nullptr;
    QPushButton *addDeviceButton_ = nullptr;
    QWidget *nothingFoundView_ = nullptr;
    QPushButton *searchAgainButton_ = nullptr;
    std::vector<PLAutoSearchTableViewCell *> cells_;
};
