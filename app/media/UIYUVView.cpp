/*
 * Plays a file of raw YUV 4:2:0 frames by reading one frame per timer tick and passing it to a
 * child OpenGLView20. initWithFile must succeed before the playback calls have any effect; it
 * checks the file and counts its frames, but the file is opened only when a frame is read.
 * Playing, paused and stopped share one frame counter: pausing keeps it, stopping sets it back to
 * the first frame.
 */
#include "media/UIYUVView.h"

#include "media/OpenGLView20.h"

#include "foundation/TOBRLogger.h"

#include <QFileInfo>

#include <cmath>

UIYUVView::UIYUVView(QWidget *parent) : QWidget(parent)
{
    connect(&yuvTimer_, &QTimer::timeout, this, &UIYUVView::showNextFrame);
}

UIYUVView::~UIYUVView()
{
    closeFile();
    yuvTimer_.stop();
    // Set directly rather than through setState, so no stateChanged is emitted during destruction.
    yuvState_ = Stopped;
    appLog().debug("UIYUVView Dealloc...");
}

void UIYUVView::initWithFile(const QString &path, float fps, int width, int height)
{
    if (initSuccess_) {
        stopPlaying();
    }
    closeFile();
    initSuccess_ = false;
    yuvAbsFilePath_ = path;
    yuvFPS_ = fps;
    yuvWidth_ = width;
    yuvHeight_ = height;
    yuvState_ = Stopped;
    yuvCurrentFrame_ = 0;
    yuvFrameCount_ = 0;
    // A frame takes one luma byte per pixel plus half as much chroma: 640x480 gives 460800 bytes.
    // Widening the first factor to 64 bits keeps the product from overflowing int.
    yuvFrameBufferSize_ = width > 0 && height > 0 ? int64_t{width} * height * 3 / 2 : 0;
    // Written as !(fps > 0) so that NaN is refused as well as zero and negative rates.
    if (yuvFrameBufferSize_ <= 0 || !(fps > 0) || !std::isfinite(fps)) {
        appLog().error("UIYUVView Init FAIL... (size {}x{}, {} fps)", width, height, fps);
        return;
    }
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        appLog().error("readYUVFrameCount Open YUV File ERROR...");
        appLog().error("UIYUVView Init FAIL...");
        return;
    }
    // Integer division leaves out an incomplete frame at the end: 1000000 bytes hold 2 frames of
    // 460800.
    yuvFrameCount_ = info.size() / yuvFrameBufferSize_;
    appLog().info("YUV视频:{},总帧数:{}", path.toStdString(), yuvFrameCount_);
    if (yuvFrameCount_ < 1) {
        appLog().error("UIYUVView Init FAIL...");
        return;
    }
    appLog().info("UIYUVView Init SUCCESS...");
    initSuccess_ = true;
    if (openGLView_ == nullptr) {
        openGLView_ = new OpenGLView20(this);
    }
    openGLView_->setGeometry(rect());
    openGLView_->setVideoSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void UIYUVView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (openGLView_ != nullptr) {
        openGLView_->setGeometry(rect()); // the drawing view fills this view
    }
}

bool UIYUVView::checkInit() const
{
    if (!initSuccess_) {
        appLog().warn("UIYUVView Not Init SUCCESS , Please Init UIYUVView...");
    }
    return initSuccess_;
}

void UIYUVView::setState(State state)
{
    if (yuvState_ != state) {
        yuvState_ = state;
        emit stateChanged(state);
    }
}

void UIYUVView::closeFile()
{
    if (file_.isOpen()) {
        file_.close();
    }
}

std::vector<uint8_t> UIYUVView::readYUVFrameBuffer(int64_t frame)
{
    // Opened on demand, because pause and stop close the file; the seek below finds the frame
    // again after reopening.
    if (!file_.isOpen()) {
        file_.setFileName(yuvAbsFilePath_);
        if (!file_.open(QIODevice::ReadOnly)) {
            appLog().error("readYUVFrameBuffer Open YUV File ERROR...");
            return {};
        }
    }
    // An empty result means that the file could not be opened. After a failed seek or a short
    // read, the bytes not read stay zero and the frame is still shown.
    std::vector<uint8_t> buffer(static_cast<size_t>(yuvFrameBufferSize_), 0);
    if (file_.seek(frame * yuvFrameBufferSize_)) {
        file_.read(reinterpret_cast<char *>(buffer.data()), yuvFrameBufferSize_);
    }
    return buffer;
}

void UIYUVView::scheduleFrames()
{
    // The interval is rounded to whole milliseconds: 30 fps gives 33. Rates above 2000 would round
    // to 0, hence the minimum of 1. Starting a running timer restarts it with the new interval.
    yuvTimer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / yuvFPS_))));
}

void UIYUVView::play()
{
    if (!checkInit() || yuvState_ == Playing) {
        return;
    }
    // The counter can already be past the last frame if playback was paused before the tick that
    // would have stopped it; playing then begins again at the first frame.
    if (yuvCurrentFrame_ >= yuvFrameCount_) {
        yuvCurrentFrame_ = 0;
    }
    setState(Playing);
    scheduleFrames();
}

void UIYUVView::showNextFrame()
{
    // Playing ends after the last whole frame of the file.
    if (yuvCurrentFrame_ >= yuvFrameCount_) {
        // This is the tick after the last frame, so that frame stays visible for one interval
        // before the view is cleared and hidden.
        stopPlaying();
        return;
    }
    const std::vector<uint8_t> frame = readYUVFrameBuffer(yuvCurrentFrame_);
    if (frame.empty()) {
        stopPlaying();
        return;
    }
    openGLView_->show();
    openGLView_->displayYUV420pData(frame.data(), yuvWidth_, yuvHeight_, frame.size());
    emit frameShown(yuvCurrentFrame_);
    ++yuvCurrentFrame_;
}

void UIYUVView::setFPS(float fps)
{
    if (!checkInit()) {
        return;
    }
    if (!(fps > 0) || !std::isfinite(fps)) {
        appLog().warn("UIYUVView: frame rate {} refused", fps);
        return;
    }
    yuvFPS_ = fps;
    if (yuvState_ == Playing) {
        scheduleFrames();
    }
}

void UIYUVView::pause()
{
    if (!checkInit() || yuvState_ != Playing) {
        return;
    }
    yuvTimer_.stop();
    setState(Paused);
    // The counter is kept, so play resumes with the next frame after the one last shown.
    closeFile();
}

void UIYUVView::stop()
{
    if (checkInit()) {
        stopPlaying();
    }
}

void UIYUVView::stopPlaying()
{
    // Besides making repeated stops harmless, this protects the calls on openGLView_ below:
    // leaving Stopped requires a successful initWithFile, which creates that view.
    if (yuvState_ == Stopped) {
        return;
    }
    yuvCurrentFrame_ = 0;
    yuvTimer_.stop();
    setState(Stopped);
    openGLView_->clearFrame();
    openGLView_->hide();
    closeFile();
}
