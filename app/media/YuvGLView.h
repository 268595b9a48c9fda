#pragma once
// What the video views share: a QOpenGLWidget that builds the YUV program when its context comes,
// draws the last picture into its framebuffer (8 bits per channel; Qt rebuilds it on resize)
// inside a one-pixel border of its clear colour, and reports a program that fails to build. GUI
// thread only.

#include "media/YuvGLRenderer.h"

#include <QOpenGLWidget>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

class YuvGLView : public QOpenGLWidget {
    Q_OBJECT
public:
    ~YuvGLView() override;

    // Draws the last picture again.
    void render();
    // Shows the clear colour only (while the view is shown).
    void clearFrame();

    uint32_t videoWidth() const { return _videoW; }
    uint32_t videoHeight() const { return _videoH; }
    // The program did not compile or link: the view draws nothing; the compiler's message.
    bool hasShaderError() const { return !shaderLog_.isEmpty(); }
    QString shaderLog() const { return shaderLog_; }

signals:
    void shaderFailed(const QString &log);

protected:
    YuvGLView(QWidget *parent, const std::array<float, 4> &clearColour, const YuvShaderTexts &texts);

    // The picture can be drawn: the view is shown with a working program, and the buffer holds an
    // I420 picture of at least 2 x 2 pixels (logged when not).
    bool canDraw(const uint8_t *data, int width, int height, size_t bufferLength, const char *view);
    // The picture is in the textures: draw it.
    void pictureUploaded();
    // Positions and texture coordinates of the quad's four corners, in strip order.
    virtual const float *positions() const = 0;
    virtual const float *texCoords() const = 0;

    void initializeGL() override;
    void paintGL() override;

    YuvGLRenderer renderer_;
    uint32_t _videoW = 0;
    uint32_t _videoH = 0;
    int _viewScale = 1;

private:
    void releaseGL();

    const std::array<float, 4> clearColour_;
    const YuvShaderTexts shaderTexts_;
    QString shaderLog_;
    bool hasPicture_ = false;
};
