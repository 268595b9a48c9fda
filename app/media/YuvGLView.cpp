#include "media/YuvGLView.h"

#include "foundation/TOBRLogger.h"

#include <QOpenGLContext>

YuvGLView::YuvGLView(QWidget *parent, const std::array<float, 4> &clearColour, const YuvShaderTexts &texts)
    : QOpenGLWidget(parent), clearColour_(clearColour), shaderTexts_(texts)
{}

YuvGLView::~YuvGLView()
{
    // The widget's own destructor drops the context after this part of the view is gone.
    if (context() != nullptr) {
        disconnect(context(), nullptr, this, nullptr);
    }
    releaseGL();
}

void YuvGLView::releaseGL()
{
    if (context() == nullptr) {
        return;
    }
    makeCurrent();
    renderer_.release();
    doneCurrent();
    _videoW = 0;
    _videoH = 0;
}

void YuvGLView::initializeGL()
{
    // The context goes away with the window (a view moved to another window gets a new one).
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &YuvGLView::releaseGL, Qt::UniqueConnection);
    _viewScale = static_cast<int>(devicePixelRatioF());
    hasPicture_ = false;
    QString log;
    if (!renderer_.initialize(shaderTexts_, &log)) {
        shaderLog_ = log.isEmpty() ? QStringLiteral("the program could not be built") : log;
        appLog().error("<<<<着色器连接失败 {}>>>", shaderLog_.toStdString());
        emit shaderFailed(shaderLog_);
    }
}

bool YuvGLView::canDraw(const uint8_t *data, int width, int height, size_t bufferLength, const char *view)
{
    if (!isVisible() || context() == nullptr || !renderer_.ready()) {
        return false;
    }
    if (data == nullptr || width < 2 || height < 2 || YuvGLRenderer::pictureBytes(width, height) > bufferLength) {
        appLog().warn("{}: picture refused ({} buffer of {} bytes, {}x{})", view, data ? "a" : "no", bufferLength,
                      width, height);
        return false;
    }
    return true;
}

void YuvGLView::pictureUploaded()
{
    hasPicture_ = true;
    render();
}

void YuvGLView::render()
{
    update();
}

void YuvGLView::clearFrame()
{
    if (!isVisible()) {
        return;
    }
    hasPicture_ = false;
    update();
}

void YuvGLView::paintGL()
{
    _viewScale = static_cast<int>(devicePixelRatioF());
    if (!hasPicture_ || !renderer_.ready()) {
        renderer_.clear(clearColour_);
        return;
    }
    // One pixel of border on each side, in the clear colour.
    const QRect viewport(1, 1, width() * _viewScale - 2, height() * _viewScale - 2);
    renderer_.draw(viewport, clearColour_, positions(), texCoords());
}
