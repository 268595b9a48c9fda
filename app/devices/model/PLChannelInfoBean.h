#pragma once
// One channel of a device: the facts the device reports (a detail record that refreshes may share
// between channel objects) and the channel's stream state (its preview record, which a refresh of
// the facts keeps). Shared between the registry, the live panes and the pickers; every field is
// safe to read while another thread writes it.

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "devices/model/PLRecordFields.h"

#include "foundation/PLSDKTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class PLChannelInfoBean {
public:
    // A new channel has a detail record and a preview record of its own.
    PLChannelInfoBean();

    QString deviceId() const { return deviceId_.get(); }
    void setDeviceId(const QString &v) { deviceId_.set(v); }
    std::shared_ptr<PLChannelDetailInfoBean> channelDetailInfo() const { return channelDetailInfo_.get(); }
    void setChannelDetailInfo(std::shared_ptr<PLChannelDetailInfoBean> v) { channelDetailInfo_.set(std::move(v)); }
    std::shared_ptr<PLPreviewInfoBean> previewInfoBean() const { return previewInfoBean_.get(); }
    void setPreviewInfoBean(std::shared_ptr<PLPreviewInfoBean> v) { previewInfoBean_.set(std::move(v)); }

    bool isSelected() const { return isSelected_.get(); }
    void setIsSelected(bool v) { isSelected_.set(v); }
    bool isSelectedInFavorites() const { return isSelectedInFavorites_.get(); }
    void setIsSelectedInFavorites(bool v) { isSelectedInFavorites_.set(v); }
    bool isNvrStreamCapSupport() const { return isNvrStreamCapSupport_.get(); }
    void setIsNvrStreamCapSupport(bool v) { isNvrStreamCapSupport_.set(v); }
    bool isIpcStreamCapSupport() const { return isIpcStreamCapSupport_.get(); }
    void setIsIpcStreamCapSupport(bool v) { isIpcStreamCapSupport_.set(v); }
    int64_t totalStreamCap() const { return totalStreamCap_.get(); }
    void setTotalStreamCap(int64_t v) { totalStreamCap_.set(v); }
    int64_t mainStreamCap() const { return mainStreamCap_.get(); }
    void setMainStreamCap(int64_t v) { mainStreamCap_.set(v); }
    int64_t secondStreamCap() const { return secondStreamCap_.get(); }
    void setSecondStreamCap(int64_t v) { secondStreamCap_.set(v); }
    int64_t remainStreamCap() const { return remainStreamCap_.get(); }
    void setRemainStreamCap(int64_t v) { remainStreamCap_.set(v); }
    bool isThirdStreamSupport() const { return isThirdStreamSupport_.get(); }
    void setIsThirdStreamSupport(bool v) { isThirdStreamSupport_.set(v); }
    tagVOLDEXVideoCfg allStreamInfo() const { return allStreamInfo_.get(); }
    void setAllStreamInfo(const tagVOLDEXVideoCfg &v) { allStreamInfo_.set(v); }

    // Equal deviceId texts and equal channel numbers of the detail records.
    bool isSame(const PLChannelInfoBean &other) const;
    // Takes over the other channel's detail record (the same object); everything else stays, the
    // preview record included.
    void updateWithNewChannelInfo(const PLChannelInfoBean &other);

    // "{ deviceId=>%@, channelDetailInfo=>%@, previewInfoBean=>%@ }"
    QString description() const;

private:
    PLLockedField<QString> deviceId_;
    PLLockedField<std::shared_ptr<PLChannelDetailInfoBean>> channelDetailInfo_;
    PLLockedField<std::shared_ptr<PLPreviewInfoBean>> previewInfoBean_;
    PLAtomicField<bool> isSelected_{false};
    PLAtomicField<bool> isSelectedInFavorites_{false};
    PLAtomicField<bool> isNvrStreamCapSupport_{false};
    PLAtomicField<bool> isIpcStreamCapSupport_{false};
    PLAtomicField<int64_t> totalStreamCap_{0};
    PLAtomicField<int64_t> mainStreamCap_{0};
    PLAtomicField<int64_t> secondStreamCap_{0};
    PLAtomicField<int64_t> remainStreamCap_{0};
    PLAtomicField<bool> isThirdStreamSupport_{false};
    PLLockedField<tagVOLDEXVideoCfg> allStreamInfo_;
};
