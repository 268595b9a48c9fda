#pragma once
// What the video views share: a widget that shows the last I420 picture it was given inside a
// one-pixel border of its clear colour, by one of two paths chosen once per process:
//
//  - OpenGL: a QOpenGLWidget child fills the view; the picture goes into three textures kept from
//    picture to picture (updated in place while the size stays) and the YUV program draws them.
//    The program is built when the context comes; one that fails to build is reported.
//  - Image: the picture is kept as packed planes (taken in trade from a writer that offers its own
//    set, else copied once into a set reused from picture to picture); a paint converts and scales
//    the part of the picture that is visible straight into an RGB image of the view's pixels, or
//    into the window's own backing store, which shows it: shrunk and converted in one pass
//    (YuvShrink) where the view shows it at its size or smaller, by swscale where a zoom enlarges
//    it (both by the program's colour formula). No framebuffer of its own and no composition pass:
//    where OpenGL is software (Mesa's llvmpipe, softpipe or swrast), this costs a fraction of the
//    GL path.
//
// GUI thread only.

#include "media/YuvGLRenderer.h"
#include "media/YuvPlanes.h"
#include "media/YuvShrink.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QOpenGLContext;
class QPainter;
class QPaintEvent;
class YuvGLSurface;
struct SwsContext;

class YuvGLView : public QWidget {
    Q_OBJECT
public:
    enum class DrawPath {
        OpenGL,
        Image,
    };
    // The path views made from now on take. Chosen at the first call: VOLDEX_VIDEO_DRAW ("gl" or
    // "image") when set, else Image where the GL renderer is software or there is no GL, else OpenGL.
    static DrawPath drawPath();
    // Overrides the choice for views made from now on (tests and benches).
    static void setDrawPath(DrawPath path);
    // The GL renderer's name (GL_RENDERER), empty without a context. Computed once.
    static QString glRendererName();
    // True for the names of Mesa's software renderers.
    static bool isSoftwareRenderer(const QString &rendererName);
    // The image path where a view shows the picture at its size or smaller: shrunk and converted in
    // one pass (true, the default), or by the scaler as where a zoom enlarges it (tests and benches
    // set it to compare the two).
    static void setOnePassShrink(bool onePass);
    static bool onePassShrink();

    ~YuvGLView() override;

    // Draws the last picture again.
    void render();
    // Shows the clear colour only (while the view is shown).
    void clearFrame();

    DrawPath path() const { return path_; }
    uint32_t videoWidth() const { return _videoW; }
    uint32_t videoHeight() const { return _videoH; }
    // The program did not compile or link: the view draws nothing; the compiler's message.
    bool hasShaderError() const { return !shaderLog_.isEmpty(); }
    QString shaderLog() const { return shaderLog_; }
    // Paints that showed a picture not shown before (pictures drawn, not paints).
    uint64_t picturesDrawn() const { return picturesDrawn_; }
    // What the view shows now, at its size in device pixels.
    QImage grabFramebuffer();
    // The OpenGL path's context (null on the image path or before the view was first shown).
    QOpenGLContext *context() const;
    void makeCurrent();
    void doneCurrent();

signals:
    void shaderFailed(const QString &log);

protected:
    YuvGLView(QWidget *parent, const std::array<float, 4> &clearColour, const YuvShaderTexts &texts);

    // The picture can be drawn: the view is shown with a working program, and the buffer holds an
    // I420 picture of at least 2 x 2 pixels (logged when not).
    bool canDraw(const uint8_t *data, int width, int height, size_t bufferLength, const char *view);
    // Takes the picture (three planes of packed rows) into the textures or the kept planes and draws it.
    void takePicture(const std::array<const uint8_t *, 3> &planes, int width, int height);
    // The same without a copy (chroma rows of (width + 1) / 2 bytes): the image path keeps the given
    // set and hands back the one it kept; the OpenGL path uploads it and leaves it with the writer.
    void tradePicture(YuvPlanes &planes, int width, int height);
    // Positions and texture coordinates of the quad's four corners, in strip order.
    virtual const float *positions() const = 0;
    virtual const float *texCoords() const = 0;
    // The part of the picture the view shows: fractions of its width and height, first row at 0.
    virtual QRectF pictureWindow() const = 0;

    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    YuvGLRenderer renderer_;
    uint32_t _videoW = 0;
    uint32_t _videoH = 0;
    int _viewScale = 1;

private:
    friend class YuvGLSurface;
    void initializeGL();
    void paintGL();
    void releaseGL();
    void countDrawn();
    // Uploads the picture on the OpenGL path, then counts it as new and schedules a paint.
    void showPicture(const std::array<const uint8_t *, 3> &planes, int width, int height);
    // Where in the window's backing store a paint writes the area itself: its first pixel, the
    // store's line length and the bytes from that pixel to the store's end.
    struct StoreArea {
        uint8_t *pixels = nullptr;
        qsizetype stride = 0;
        qsizetype room = 0;
    };
    // Converts the visible part of the kept picture into image_ when it is not there yet, or, given
    // a place in the store, into the store's pixels there (RGB32), leaving every pixel outside the
    // area as it was. False when the picture could not be converted.
    bool convertVisible(const QRect &target, const QRect &area, const StoreArea *store = nullptr);
    // The store's bytes just past each row of an area `width` x `height` written there (pixels of
    // what lies beside the area, up to its next row or the store's end) copied into rowEnds_, or,
    // `back`, from rowEnds_ into the store again.
    void copyRowEnds(const StoreArea &store, int width, int height, bool back);
    // image_ holds the kept picture's area as it is to be shown.
    bool imageHolds(const QRect &area) const;
    // The area's place in the window's backing store when this paint may write the picture there
    // itself (a 32-bit store of opaque pixels painted at whole pixels, unscaled, the area inside the
    // paint's region); nothing otherwise.
    std::optional<StoreArea> storeArea(QPainter &painter, const QPaintEvent &event, const QRect &area) const;

    const DrawPath path_;
    const std::array<float, 4> clearColour_;
    const YuvShaderTexts shaderTexts_;
    QString shaderLog_;
    bool hasPicture_ = false;
    YuvGLSurface *surface_ = nullptr;
    // Pictures taken, the last one a paint showed, and how many paints showed a new one.
    uint64_t pictureSerial_ = 0;
    uint64_t drawnSerial_ = 0;
    uint64_t picturesDrawn_ = 0;

    // The last picture (its chroma rows packed at width / 2) and what image_ holds.
    YuvPlanes planes_;
    YuvShrinker shrinker_;            // the window shown at its size or smaller
    std::vector<uint8_t> shrunkRows_; // enlarged along the rows: a strip of the window's rows shrunk first
    std::vector<uint8_t> rowEnds_;    // the store's pixels just past each row of an area written there
    SwsContext *scaler_ = nullptr;
    std::array<int, 4> scalerSizes_{}; // the scaler's source and image sizes
    QImage image_;
    QRect imageRect_;
    uint64_t imageSerial_ = 0;
    QRectF imageWindow_;
};
