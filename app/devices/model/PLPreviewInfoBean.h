#pragma once
// The stream state of one channel: what the live and playback requests asked for, what runs, and
// how the last request ended. The SDK bridge writes it on worker threads, the screens read it on
// the GUI thread and the stream callbacks read streamHandle on player threads: every field is an
// atomic 32-bit value.

#include "devices/model/PLRecordFields.h"
#include "foundation/PLStreamType.h"

#include <QString>

#include <cstdint>

class PLPreviewInfoBean {
public:
    static constexpr int32_t kDefaultLinkMode = 1;

    int32_t streamHandle() const { return streamHandle_.get(); }
    void setStreamHandle(int32_t v) { streamHandle_.set(v); }
    int32_t lastErrorCode() const { return lastErrorCode_.get(); }
    void setLastErrorCode(int32_t v) { lastErrorCode_.set(v); }
    int32_t lastPtzErrorCode() const { return lastPtzErrorCode_.get(); }
    void setLastPtzErrorCode(int32_t v) { lastPtzErrorCode_.set(v); }
    int32_t loadingTimeOutCnt() const { return loadingTimeOutCnt_.get(); }
    void setLoadingTimeOutCnt(int32_t v) { loadingTimeOutCnt_.set(v); }
    int32_t liveStreamType() const { return liveStreamType_.get(); }
    void setLiveStreamType(int32_t v) { liveStreamType_.set(v); }
    int32_t liveStreamTypePlaying() const { return liveStreamTypePlaying_.get(); }
    void setLiveStreamTypePlaying(int32_t v) { liveStreamTypePlaying_.set(v); }
    int32_t recordingStreamType() const { return recordingStreamType_.get(); }
    void setRecordingStreamType(int32_t v) { recordingStreamType_.set(v); }
    int32_t recordingStreamTypePlaying() const { return recordingStreamTypePlaying_.get(); }
    void setRecordingStreamTypePlaying(int32_t v) { recordingStreamTypePlaying_.set(v); }
    int32_t linkMode() const { return linkMode_.get(); }
    void setLinkMode(int32_t v) { linkMode_.set(v); }

    // "{ streamHandle=>%d, lastErrorCode=>%d, liveStreamType=>%d, recordingStreamType=>%d, linkMode=>%d }"
    QString description() const;

private:
    PLAtomicField<int32_t> streamHandle_{0};
    PLAtomicField<int32_t> lastErrorCode_{0};
    PLAtomicField<int32_t> lastPtzErrorCode_{0};
    PLAtomicField<int32_t> loadingTimeOutCnt_{0};
    PLAtomicField<int32_t> liveStreamType_{PLStreamType::kDefault};
    PLAtomicField<int32_t> liveStreamTypePlaying_{0};
    PLAtomicField<int32_t> recordingStreamType_{PLStreamType::kDefault};
    PLAtomicField<int32_t> recordingStreamTypePlaying_{0};
    PLAtomicField<int32_t> linkMode_{kDefaultLinkMode};
};
