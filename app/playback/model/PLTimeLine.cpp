/*
 * Keeps the ruler's offset and reports each change to the delegate, whether set by a caller, a new
 * width or a pan. A pan also reports its drag state, after the offset, so the delegate already
 * knows the new position.
 */
#include "playback/model/PLTimeLine.h"

void PLTimeLine::setXOffset(double offset)
{
    xOffset_ = offset;
    if (delegate_) {
        delegate_->timeLine_offset(this, offset);
    }
}

void PLTimeLine::setHalfHourWidth(double width)
{
    if (width == halfHourWidth_) {
        return;
    }
    const double old = halfHourWidth_;
    halfHourWidth_ = width;
    intervalHalfHour_ = width;
    if (old == 0) {
        return; // the first width: nothing to rescale
    }
    // Stored positions are pixels, so they scale with the width: from 100 to 150, an offset of 200
    // becomes 300.
    const double r = width / old;
    for (double &v : videoRecordList_) {
        v *= r;
    }
    setClipRecordStart(clipRecordStart_ * r);
    setXOffset(xOffset_ * r);
}

void PLTimeLine::setIsClipRecord(bool on)
{
    isClipRecord_ = on;
    redraw();
}

void PLTimeLine::setClipRecordStart(double offset)
{
    clipRecordStart_ = offset;
    clipRecordEnd_ = offset;
}

void PLTimeLine::handlePan(int state, double translation)
{
    if (state == kStateBegan || state == kStateChanged) {
        setXOffset(xOffset_ + translation);
        redraw();
        if (delegate_) {
            delegate_->timeLine_drag_state(this, translation, state);
        }
    } else if (state == kStateEnded) {
        // The end of a pan moves nothing; its translation is only passed on.
        if (delegate_) {
            delegate_->timeLine_drag_state(this, translation, kStateEnded);
        }
    }
    clipRecordEnd_ = xOffset_;
}
