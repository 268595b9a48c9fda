/*
 * Compares, refreshes and describes channels whose records other threads may replace meanwhile.
 */
#include "devices/model/PLChannelInfoBean.h"

namespace {
template <typename R>
QString describeRecord(const std::shared_ptr<R> &record)
{
    return record ? record->description() : QStringLiteral("(null)");
}
} // namespace

PLChannelInfoBean::PLChannelInfoBean()
    : channelDetailInfo_(std::make_shared<PLChannelDetailInfoBean>()),
      previewInfoBean_(std::make_shared<PLPreviewInfoBean>())
{}

bool PLChannelInfoBean::isSame(const PLChannelInfoBean &other) const
{
    if (deviceId() != other.deviceId()) {
        return false;
    }
    // The local pointers keep both records alive and make the null test and the comparison see the
    // same objects. Two channels of one device that both lack a record count as the same; if just
    // one lacks it, they differ.
    const std::shared_ptr<PLChannelDetailInfoBean> mine = channelDetailInfo();
    const std::shared_ptr<PLChannelDetailInfoBean> theirs = other.channelDetailInfo();
    if (!mine || !theirs) {
        return mine == theirs;
    }
    return mine->channelIndex() == theirs->channelIndex();
}

void PLChannelInfoBean::updateWithNewChannelInfo(const PLChannelInfoBean &other)
{
    // Both channels now point to one record, so a later write through either shows in both.
    setChannelDetailInfo(other.channelDetailInfo());
}

QString PLChannelInfoBean::description() const
{
    return QStringLiteral("{ deviceId=>%1, channelDetailInfo=>%2, previewInfoBean=>%3 }")
        .arg(deviceId(), describeRecord(channelDetailInfo()), describeRecord(previewInfoBean()));
}
