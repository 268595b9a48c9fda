#pragma once
// Plays a raw .yuv file (I420 frames one after another) through an OpenGLView20 at a fixed rate:
// stopped (0), playing (1) or paused (2). Playing ends after the file's last whole frame.

#include <QFile>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class OpenGLView20;

class UIYUVView : public QWidget {
    Q_OBJECT
public:
    enum State {
        Stopped = 0,
        Playing = 1,
        Paused = 2
    };

    explicit UIYUVView(QWidget *parent = nullptr);
    ~UIYUVView() override;

    // Configures the view for the file: counts its whole frames of width x height and, when it
    // holds at least one, adds the drawing view. A missing file, a size or rate that is not
    // positive, or a file shorter than one frame leaves the view uninitialised (logged).
    void initWithFile(const QString &path, float fps, int width, int height);
    void play();
    void pause();
    void stop();
    void setFPS(float fps);
    float getFPS() const { return yuvFPS_; }
    int getState() const { return yuvState_; }

    bool initSuccess() const { return initSuccess_; }
    int64_t frameCount() const { return yuvFrameCount_; }
    int64_t currentFrame() const { return yuvCurrentFrame_; }
    OpenGLView20 *openGLView() const { return openGLView_; }

    // Frame n of the file (zeros past its end); empty when the file cannot be read.
    std::vector<uint8_t> readYUVFrameBuffer(int64_t frame);

signals:
    // A frame was handed to the drawing view.
    void frameShown(int64_t frame);
    void stateChanged(int state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool checkInit() const;
    void scheduleFrames();
    void showNextFrame();
    void stopPlaying();
    void setState(State state);
    void closeFile();

    OpenGLView20 *openGLView_ = nullptr;
    QTimer yuvTimer_;
    QFile file_;
    QString yuvAbsFilePath_;
    float yuvFPS_ = 0;
    int yuvWidth_ = 0;
    int yuvHeight_ = 0;
    int64_t yuvFrameBufferSize_ = 0;
    int64_t yuvCurrentFrame_ = 0;
    int64_t yuvFrameCount_ = 0;
    State yuvState_ = Stopped;
    bool initSuccess_ = false;
};
