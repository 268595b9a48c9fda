#pragma once
// The state of the time ruler under the playback picture: a pixel offset, a scale, the recorded
// stretches as bars and the stretch of a running clip. Its owner turns times into offsets and back;
// the delegate hears every change of the offset and every step of a pan. The screen's ruler
// (PLTimeLineView) draws this state and turns the mouse and the wheel into pans; redraw() is where it
// paints again.
//
// Coordinates: the ruler is 8 x halfHourWidth wide with its centre line at 4 x halfHourWidth. With
// g = gradutionState (minutes per tick) and Z the owner's zero clock (a local midnight), tick k lies
// at xOffset + k x intervalHalfHour and stands for Z + (k - 4) x g minutes; even k are major ticks.
// A bar (p, w) lies at xOffset + 4 x intervalHalfHour - p, w pixels wide.

#include <vector>

class PLTimeLine;

class PLTimeLineViewDelegate {
public:
    virtual ~PLTimeLineViewDelegate() = default;
    // The offset changed (a pan, a zoom or the owner).
    virtual void timeLine_offset(PLTimeLine *timeLine, double offset) = 0;
    // A pan: state 1 began, 2 changed (with the step just applied), 3 ended.
    virtual void timeLine_drag_state(PLTimeLine *timeLine, double step, int state) = 0;
};

class PLTimeLine {
public:
    static constexpr int kStateBegan = 1;
    static constexpr int kStateChanged = 2;
    static constexpr int kStateEnded = 3;

    PLTimeLine() = default;
    PLTimeLine(const PLTimeLine &) = delete;
    PLTimeLine &operator=(const PLTimeLine &) = delete;
    virtual ~PLTimeLine() = default;

    PLTimeLineViewDelegate *delegate() const { return delegate_; }
    void setDelegate(PLTimeLineViewDelegate *delegate) { delegate_ = delegate; }

    double xOffset() const { return xOffset_; }
    // Stores the offset and reports it; no redraw.
    void setXOffset(double offset);
    double halfHourWidth() const { return halfHourWidth_; }
    // Rescales the bars, the clip start and the offset by new / old width (reported); the first
    // width is taken as it is.
    void setHalfHourWidth(double width);
    double intervalHalfHour() const { return intervalHalfHour_; }
    int gradutionState() const { return gradutionState_; }
    void setGradutionState(int minutes) { gradutionState_ = minutes; }
    bool isClipRecord() const { return isClipRecord_; }
    void setIsClipRecord(bool on);
    double clipRecordStart() const { return clipRecordStart_; }
    void setClipRecordStart(double offset);
    double clipRecordEnd() const { return clipRecordEnd_; }
    void setClipRecordEnd(double offset) { clipRecordEnd_ = offset; }
    // Two numbers per bar: its start offset and its width. Filled in place by the owner.
    std::vector<double> &videoRecordList() { return videoRecordList_; }
    const std::vector<double> &videoRecordList() const { return videoRecordList_; }
    void setVideoRecordList(std::vector<double> list) { videoRecordList_ = std::move(list); }

    // A pan step (the screen's mouse drag and wheel come here): began and changed move the ruler by
    // the step and report it, ended reports the step left. clipRecordEnd follows the offset.
    void handlePan(int state, double translation);

    // Paints the state again (nothing without a screen).
    virtual void redraw() {}

private:
    PLTimeLineViewDelegate *delegate_ = nullptr;
    double xOffset_ = 0;
    double halfHourWidth_ = 0;
    double intervalHalfHour_ = 0;
    int gradutionState_ = 0;
    bool isClipRecord_ = false;
    double clipRecordStart_ = 0;
    double clipRecordEnd_ = 0;
    std::vector<double> videoRecordList_;
};
