#include "media/YuvGLView.h"

#include "media/YuvRowScale.h"
#include "media/YuvShrink.h"

#include "foundation/TOBRLogger.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

// The OpenGL path's surface: fills its view, takes no mouse input (the view handles it) and draws
// through the view.
class YuvGLSurface : public QOpenGLWidget {
public:
    explicit YuvGLSurface(YuvGLView *view) : QOpenGLWidget(view), view_(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void initializeGL() override { view_->initializeGL(); }
    void paintGL() override { view_->paintGL(); }

private:
    YuvGLView *view_;
};

namespace {

std::optional<YuvGLView::DrawPath> &chosenPath()
{
    static std::optional<YuvGLView::DrawPath> path;
    return path;
}

bool &onePassChosen()
{
    static bool onePass = true;
    return onePass;
}

// The program's YUV-to-RGB formula as swscale's coefficients (16.16, Cr to R, Cb to B, Cb to G, Cr
// to G) for full-range input, which swscale scales by 224/255 first.
constexpr double kFullRangeScale = 255.0 / 224.0;
int coefficient(double value)
{
    return static_cast<int>(std::lround(value * 65536 * kFullRangeScale));
}
// Rows shrunk per slice handed to the scaler (even, so each slice's chroma rows are whole).
constexpr int kShrunkStripRows = 32;
// The scaler writes a row of packed RGB some pixels at a time and may write up to 7 pixels past the
// row's end (in every row but the last two): what lies there is kept, with room to spare.
constexpr qsizetype kScalerRowSpillBytes = 16 * 4;

const int kProgramCoefficients[4] = {coefficient(1.13983), coefficient(2.03211), coefficient(0.39465),
                                     coefficient(0.58060)};

} // namespace

QString YuvGLView::glRendererName()
{
    static const QString name = [] {
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            return QString();
        }
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface)) {
            return QString();
        }
        const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
        QString renderer = text ? QString::fromLatin1(text) : QString();
        context.doneCurrent();
        return renderer;
    }();
    return name;
}

bool YuvGLView::isSoftwareRenderer(const QString &rendererName)
{
    for (const char *word : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (rendererName.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

YuvGLView::DrawPath YuvGLView::drawPath()
{
    std::optional<DrawPath> &path = chosenPath();
    if (!path) {
        const QByteArray asked = qgetenv("VOLDEX_VIDEO_DRAW");
        if (asked == "gl") {
            path = DrawPath::OpenGL;
        } else if (asked == "image") {
            path = DrawPath::Image;
        } else {
            const QString renderer = glRendererName();
            path = renderer.isEmpty() || isSoftwareRenderer(renderer) ? DrawPath::Image : DrawPath::OpenGL;
            appLog().info("video views draw by {} (GL renderer \"{}\")", *path == DrawPath::Image ? "image" : "OpenGL",
                          renderer.toStdString());
        }
    }
    return *path;
}

void YuvGLView::setDrawPath(DrawPath path)
{
    chosenPath() = path;
}

void YuvGLView::setOnePassShrink(bool onePass)
{
    onePassChosen() = onePass;
}

bool YuvGLView::onePassShrink()
{
    return onePassChosen();
}

YuvGLView::YuvGLView(QWidget *parent, const std::array<float, 4> &clearColour, const YuvShaderTexts &texts)
    : QWidget(parent), path_(drawPath()), clearColour_(clearColour), shaderTexts_(texts)
{
    if (path_ == DrawPath::OpenGL) {
        surface_ = new YuvGLSurface(this);
    } else {
        // Every pixel is painted: nothing behind the view is drawn first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
}

YuvGLView::~YuvGLView()
{
    // The surface's own destructor drops the context after this part of the view is gone.
    if (context() != nullptr) {
        disconnect(context(), nullptr, this, nullptr);
    }
    releaseGL();
    sws_freeContext(scaler_);
}

QOpenGLContext *YuvGLView::context() const
{
    return surface_ ? surface_->context() : nullptr;
}

void YuvGLView::makeCurrent()
{
    if (surface_) {
        surface_->makeCurrent();
    }
}

void YuvGLView::doneCurrent()
{
    if (surface_) {
        surface_->doneCurrent();
    }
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
    if (!isVisible() || (path_ == DrawPath::OpenGL && (context() == nullptr || !renderer_.ready()))) {
        return false;
    }
    if (data == nullptr || width < 2 || height < 2 || YuvGLRenderer::pictureBytes(width, height) > bufferLength) {
        appLog().warn("{}: picture refused ({} buffer of {} bytes, {}x{})", view, data ? "a" : "no", bufferLength,
                      width, height);
        return false;
    }
    return true;
}

void YuvGLView::takePicture(const std::array<const uint8_t *, 3> &planes, int width, int height)
{
    if (path_ == DrawPath::Image) {
        // The planes keep their room from picture to picture.
        const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
        const size_t chroma = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
        planes_.reserve(luma, chroma);
        std::memcpy(planes_.y.get(), planes[0], luma);
        std::memcpy(planes_.u.get(), planes[1], chroma);
        std::memcpy(planes_.v.get(), planes[2], chroma);
    }
    showPicture(planes, width, height);
}

void YuvGLView::tradePicture(YuvPlanes &planes, int width, int height)
{
    const size_t halfWidth = static_cast<size_t>(width / 2);
    const size_t givenRow = static_cast<size_t>((width + 1) / 2);
    if (givenRow != halfWidth) {
        // An odd width: the rows close up to width / 2 bytes, in place (each moves towards the start).
        for (uint8_t *plane : {planes.u.get(), planes.v.get()}) {
            for (size_t r = 1; r < static_cast<size_t>(height / 2); ++r) {
                std::memmove(plane + r * halfWidth, plane + r * givenRow, halfWidth);
            }
        }
    }
    // The OpenGL path keeps the picture in its textures: the set stays with the writer.
    YuvPlanes &kept = path_ == DrawPath::Image ? planes_ : planes;
    if (path_ == DrawPath::Image) {
        std::swap(planes_, planes);
    }
    showPicture({kept.y.get(), kept.u.get(), kept.v.get()}, width, height);
}

void YuvGLView::showPicture(const std::array<const uint8_t *, 3> &planes, int width, int height)
{
    if (path_ == DrawPath::OpenGL) {
        makeCurrent();
        renderer_.uploadPlanes(planes, width, height);
        doneCurrent();
    }
    ++pictureSerial_;
    hasPicture_ = true;
    render();
}

void YuvGLView::render()
{
    update();
    if (surface_) {
        surface_->update();
    }
}

void YuvGLView::clearFrame()
{
    if (!isVisible()) {
        return;
    }
    hasPicture_ = false;
    render();
}

QImage YuvGLView::grabFramebuffer()
{
    if (surface_) {
        return surface_->grabFramebuffer();
    }
    return grab().toImage();
}

void YuvGLView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (surface_) {
        surface_->setGeometry(rect());
    }
}

void YuvGLView::countDrawn()
{
    if (drawnSerial_ != pictureSerial_) {
        drawnSerial_ = pictureSerial_;
        ++picturesDrawn_;
    }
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
    countDrawn();
}

bool YuvGLView::imageHolds(const QRect &area) const
{
    return imageSerial_ == pictureSerial_ && imageRect_ == area && imageWindow_ == pictureWindow() && !image_.isNull();
}

std::optional<YuvGLView::StoreArea> YuvGLView::storeArea(QPainter &painter, const QPaintEvent &event,
                                                         const QRect &area) const
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) {
        return std::nullopt; // a grab into a pixmap, a printer, ...
    }
    auto *store = static_cast<QImage *>(device);
    const QTransform transform = painter.deviceTransform();
    // The scaler writes opaque pixels (alpha 0xFF), which both of these formats read as they are.
    const bool opaqueFormat =
        store->format() == QImage::Format_RGB32 || store->format() == QImage::Format_ARGB32_Premultiplied;
    if (!opaqueFormat || transform.type() > QTransform::TxTranslate || store->devicePixelRatio() != 1.0 ||
        devicePixelRatioF() != 1.0) {
        return std::nullopt;
    }
    const QPoint offset(static_cast<int>(std::lround(transform.dx())), static_cast<int>(std::lround(transform.dy())));
    if (offset.x() != transform.dx() || offset.y() != transform.dy()) {
        return std::nullopt;
    }
    // Every pixel written must belong to this paint: widgets above the view that are not repainted
    // (opaque ones are left out of the paint's region) keep theirs.
    const QRect inStore = area.translated(offset);
    if (!(QRegion(area) - event.region()).isEmpty() || !store->rect().contains(inStore)) {
        return std::nullopt;
    }
    StoreArea at;
    at.stride = store->bytesPerLine();
    const qsizetype first = inStore.y() * at.stride + static_cast<qsizetype>(inStore.x()) * 4;
    // The paint's own device: written as the painter writes it (constBits, so nothing detaches).
    at.pixels = const_cast<uint8_t *>(store->constBits()) + first;
    at.room = store->sizeInBytes() - first;
    return at;
}

void YuvGLView::copyRowEnds(const StoreArea &store, int width, int height, bool back)
{
    const qsizetype row = static_cast<qsizetype>(width) * 4;
    const qsizetype kept = std::min(kScalerRowSpillBytes, store.stride - row);
    if (kept <= 0) {
        return; // the area's rows follow one another: a row's spill is written over by the next
    }
    rowEnds_.resize(static_cast<size_t>(kept) * static_cast<size_t>(height));
    for (int r = 0; r < height; ++r) {
        const qsizetype end = r * store.stride + row;
        const qsizetype n = std::clamp<qsizetype>(store.room - end, 0, kept);
        uint8_t *inStore = store.pixels + end;
        uint8_t *aside = rowEnds_.data() + static_cast<size_t>(r) * static_cast<size_t>(kept);
        if (back) {
            std::memcpy(inStore, aside, static_cast<size_t>(n));
        } else {
            std::memcpy(aside, inStore, static_cast<size_t>(n));
        }
    }
}

bool YuvGLView::convertVisible(const QRect &target, const QRect &area, const StoreArea *store)
{
    const QRectF window = pictureWindow();
    if (store == nullptr && imageHolds(area)) {
        return true;
    }
    imageRect_ = QRect();
    const int w = static_cast<int>(_videoW);
    const int h = static_cast<int>(_videoH);
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int cw = w / 2;
    const size_t chroma = static_cast<size_t>(cw) * static_cast<size_t>(h / 2);
    if (area.isEmpty() || w < 2 || h < 2 || !planes_.holds(luma, chroma)) {
        return false;
    }
    // The part of the picture that lands on the area (a fraction's rounding error is not a row), of
    // even sides so that its chroma lies inside the planes.
    const auto along = [](double from, double span, int at, int origin, int length) {
        return from + static_cast<double>(at - origin) / length * span;
    };
    const double fx0 = along(window.left(), window.width(), area.left(), target.left(), target.width());
    const double fx1 = along(window.left(), window.width(), area.right() + 1, target.left(), target.width());
    const double fy0 = along(window.top(), window.height(), area.top(), target.top(), target.height());
    const double fy1 = along(window.top(), window.height(), area.bottom() + 1, target.top(), target.height());
    constexpr double kRounding = 1e-3;
    // An even origin too: the chroma sample at sx0 / 2 then covers the luma at sx0.
    const int sx0 = std::clamp(static_cast<int>(std::floor(std::min(fx0, fx1) * w + kRounding)), 0, w - 2) & ~1;
    const int sy0 = std::clamp(static_cast<int>(std::floor(std::min(fy0, fy1) * h + kRounding)), 0, h - 2) & ~1;
    const int sx1 = std::clamp(static_cast<int>(std::lround(std::max(fx0, fx1) * w)), sx0 + 2, w);
    const int sy1 = std::clamp(static_cast<int>(std::lround(std::max(fy0, fy1) * h)), sy0 + 2, h);
    const int sw = (sx1 - sx0) & ~1;
    const int sh = (sy1 - sy0) & ~1;

    const qreal ratio = devicePixelRatioF();
    const int dw = std::max(1, static_cast<int>(std::lround(area.width() * ratio)));
    const int dh = std::max(1, static_cast<int>(std::lround(area.height() * ratio)));
    // Given no place in the store, into image_; otherwise image_ stays as it was, not holding this
    // picture.
    const bool intoImage = store == nullptr;
    const auto into = [&](uint8_t **pixels, qsizetype *stride) {
        if (intoImage) {
            if (image_.size() != QSize(dw, dh)) {
                image_ = QImage(dw, dh, QImage::Format_RGB32);
            }
            image_.setDevicePixelRatio(ratio);
            *pixels = image_.bits();
            *stride = image_.bytesPerLine();
        } else {
            *pixels = store->pixels;
            *stride = store->stride;
        }
    };
    const auto done = [&] {
        if (intoImage) {
            imageRect_ = area;
            imageWindow_ = window;
            imageSerial_ = pictureSerial_;
        }
    };
    const size_t chromaAt = static_cast<size_t>(sy0 / 2) * static_cast<size_t>(cw) + static_cast<size_t>(sx0 / 2);
    const uint8_t *source[4] = {planes_.y.get() + static_cast<size_t>(sy0) * static_cast<size_t>(w) + sx0,
                                planes_.u.get() + chromaAt, planes_.v.get() + chromaAt, nullptr};
    // Shown at its size or smaller (a pane, the one-pane view): shrunk and converted in one pass.
    if (onePassChosen() && dw <= sw && dh <= sh && shrinker_.prepare(sw, sh, dw, dh)) {
        uint8_t *pixels = nullptr;
        qsizetype stride = 0;
        into(&pixels, &stride);
        shrinker_.shrink({source[0], static_cast<size_t>(w), sw, sh},
                         {source[1], static_cast<size_t>(cw), sw / 2, sh / 2},
                         {source[2], static_cast<size_t>(cw), sw / 2, sh / 2}, pixels, stride);
        done();
        return true;
    }
    // Enlarged (a zoomed view) on either side: the scaler. Fewer rows shown than the window has: the
    // rows are shrunk first (bilinear, as the scaler would), so its horizontal pass runs over the
    // shown rows only.
    const bool shrinkRows = dh < sh;
    const int scaledRows = shrinkRows ? dh : sh;
    // A scaler of its own per size (a cached context may be made anew, at the default colours).
    const std::array<int, 4> sizes = {sw, scaledRows, dw, dh};
    if (scaler_ == nullptr || sizes != scalerSizes_) {
        sws_freeContext(scaler_);
        scalerSizes_ = {};
        scaler_ = sws_getContext(sw, scaledRows, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR,
                                 nullptr, nullptr, nullptr);
        if (scaler_ == nullptr) {
            appLog().warn("YuvGLView: no scaler from {}x{} to {}x{}", sw, scaledRows, dw, dh);
            return false;
        }
        // Full-range input through the program's own formula.
        sws_setColorspaceDetails(scaler_, kProgramCoefficients, 1, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                 1 << 16);
        scalerSizes_ = sizes;
    }
    uint8_t *pixels = nullptr;
    qsizetype stride = 0;
    into(&pixels, &stride);
    if (!intoImage) {
        copyRowEnds(*store, dw, dh, false);
    }
    const int sourceStride[4] = {w, cw, cw, 0};
    uint8_t *destination[4] = {pixels, nullptr, nullptr, nullptr};
    const int destinationStride[4] = {static_cast<int>(stride), 0, 0, 0};
    if (!shrinkRows) {
        sws_scale(scaler_, source, sourceStride, 0, sh, destination, destinationStride);
    } else {
        // A strip of rows at a time, each handed to the scaler as the next slice of its source.
        const int chromaWidth = sw / 2;
        const size_t stripLuma = static_cast<size_t>(sw) * kShrunkStripRows;
        const size_t stripChroma = static_cast<size_t>(chromaWidth) * (kShrunkStripRows / 2);
        shrunkRows_.resize(stripLuma + 2 * stripChroma);
        uint8_t *strip[4] = {shrunkRows_.data(), shrunkRows_.data() + stripLuma,
                             shrunkRows_.data() + stripLuma + stripChroma, nullptr};
        const int stripStride[4] = {sw, chromaWidth, chromaWidth, 0};
        const double rowsRatio = static_cast<double>(sh) / dh;
        for (int top = 0; top < dh; top += kShrunkStripRows) {
            const int rows = std::min(kShrunkStripRows, dh - top);
            scalePlaneRows(source[0], static_cast<size_t>(w), sh, strip[0], static_cast<size_t>(sw), top, rows, sw,
                           rowsRatio);
            for (int plane : {1, 2}) {
                scalePlaneRows(source[plane], static_cast<size_t>(cw), sh / 2, strip[plane],
                               static_cast<size_t>(chromaWidth), top / 2, (rows + 1) / 2, chromaWidth, rowsRatio);
            }
            sws_scale(scaler_, strip, stripStride, top, rows, destination, destinationStride);
        }
    }
    if (!intoImage) {
        copyRowEnds(*store, dw, dh, true);
    }
    done();
    return true;
}

void YuvGLView::paintEvent(QPaintEvent *event)
{
    if (surface_) {
        return; // the surface draws
    }
    QPainter painter(this);
    const QColor clear = QColor::fromRgbF(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
    // One pixel of border on each side, in the clear colour.
    const QRect target = rect().adjusted(1, 1, -1, -1);
    QRect shown;
    bool inPlace = false;
    if (hasPicture_ && !target.isEmpty()) {
        // Only the part of the view that can be seen (a zoomed view is larger than its pane).
        const QRect area = target & (visibleRegion().boundingRect() | event->rect());
        // A picture not converted yet goes straight into the window's backing store when this paint
        // may write all of it there: no image of its own, no copy of it into the store.
        const std::optional<StoreArea> store = imageHolds(area) ? std::nullopt : storeArea(painter, *event, area);
        inPlace = store && convertVisible(target, area, &*store);
        if (!inPlace) {
            convertVisible(target, area);
        }
        shown = inPlace ? area : imageRect_;
    }
    for (const QRect &part : QRegion(event->rect()) - shown) {
        painter.fillRect(part, clear);
    }
    if (!shown.isEmpty()) {
        if (!inPlace) {
            painter.drawImage(shown.topLeft(), image_);
        }
        countDrawn();
    }
}
