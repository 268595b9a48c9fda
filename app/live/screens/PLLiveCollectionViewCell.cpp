/*
 * Shows one pane of the live grid and turns input on it into actions. cellSetDelegate binds the
 * pane to a cell bean, after which the cover, the marks and the labels tell its state, also to a
 * screen reader. A press is sorted by time and movement into tap, drag, grid pan, zoom pan or PTZ
 * press, and one flag for each running gesture makes sure that it ends with a matching call,
 * cancelPress included. PTZ commands leave the GUI thread through a serial queue per device, and
 * their results are posted back to it.
 */
#include "live/screens/PLLiveCollectionViewCell.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLLocalization.h"
#include "foundation/SerialDispatchQueue.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLLayers.h"
#include "media/PLAirPlayerView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Pinch state shared by every pane (GUI thread only).
bool gPinchBegan = false;
// The pinch command sent last, kPtzStop when there is none. Updates compare against it, so a long
// pinch does not repeat its command.
int32_t gLastPinchCommand = PLLiveCollectionViewCell::kPtzStop;

SerialDispatchQueue &ptzQueueOf(const QString &deviceId)
{
    return PLLiveCollectionViewCell::ptzQueueOfDevice(deviceId);
}

// The cover over a pane until its first picture.
constexpr const char *kCoverColour = "#202020";
// The loading animation's pictures, kLoadingSide pixels square: an arc that turns a step further in
// each. Its label is no larger, so that each step repaints that square and not the whole pane.
constexpr int kLoadingSide = 32;
// The pictures are drawn at the first call and then shared by the panes. QPixmap needs a running
// GUI application, hence the drawing on demand and not at static initialisation.
const QPixmap &loadingImage(int frame)
{
    static std::vector<QPixmap> images;
    if (images.empty()) {
        for (int i = 0; i < PLLiveCollectionViewCell::kLoadingImages; ++i) {
            QPixmap image(kLoadingSide, kLoadingSide);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(QStringLiteral("#4a96e5")), 3));
            // drawArc counts in sixteenths of a degree, counter-clockwise when positive; the minus
            // sign turns the arc clockwise. If there were 12 pictures, picture 3 would start at -3
            // * 30 * 16 = -1440, a quarter turn on. The arc itself spans 270 degrees.
            painter.drawArc(QRectF(4, 4, 24, 24), -i * (360 / PLLiveCollectionViewCell::kLoadingImages) * 16, 270 * 16);
            images.push_back(image);
        }
    }
    // The remainder keeps the index inside the vector when a frame number runs past the last
    // picture.
    return images[static_cast<size_t>(frame) % images.size()];
}

// The loading animation, shown on the cover only (it goes with the first picture): its picture on the
// cover's colour, every pixel painted, so that a step repaints its square alone and nothing under it.
class LoadingSpinner : public QWidget {
public:
    explicit LoadingSpinner(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void showFrame(int frame)
    {
        frame_ = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Keeps the promise of WA_OpaquePaintEvent: Qt does not clear the area first, so without
        // this fill the arc of the step before would remain.
        painter.fillRect(rect(), QColor(QLatin1String(kCoverColour)));
        const QPixmap &image = loadingImage(frame_);
        painter.drawPixmap((width() - image.width()) / 2, (height() - image.height()) / 2, image);
    }

private:
    int frame_ = 0;
};

// Tries to create a context once and keeps the answer for the life of the process. The offscreen
// platform is ruled out by name first, so no context is attempted there.
bool openGLAvailable()
{
    static const bool available = [] {
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            return false;
        }
        QOpenGLContext context;
        return context.create();
    }();
    return available;
}

// The pane's name label: a text wider than the label is drawn shortened (elidedLabelText); text()
// keeps the whole text.
class PaneNameLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Worked out from the present text, font and width at each call, so nothing has to be
    // refreshed after a resize or a new font.
    QString shownText() const
    {
        return PLLiveCollectionViewCell::elidedLabelText(text(), fontMetrics(), contentsRect().width());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                              shownText(), foregroundRole());
    }
};

// Marks a view with a number that viewWithTag can search for, and returns it so that the call can
// wrap a constructor.
QWidget *tagged(QWidget *view, int tag)
{
    view->setProperty("tag", tag);
    return view;
}

// A pane as a screen reader has it: the frame Qt makes of it, named when asked by what it shows now,
// selected while it wears the selected frame, its press the click's (delivered after the call
// returns, as a click is; nothing while a layer or a modal dialog lies over it).
class PaneAccessible : public QAccessibleWidget {
public:
    explicit PaneAccessible(PLLiveCollectionViewCell *pane) : QAccessibleWidget(pane, QAccessible::Border) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            return pane()->accessibleText();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A pane under a layer is reported as invisible although Qt still counts it as shown.
        s.invisible = s.invisible || PLLayers::covered(pane());
        // The selected pane (the one the tools act on) wears the selected frame.
        s.selectable = true;
        s.selected = pane()->frameColor() == QLatin1String(PLLiveCollectionViewCell::kSelectedColor);
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // A disabled pane offers no press, so a reader does not announce an action that would do
        // nothing.
        if (pane()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The press runs after this call has returned, when the pane may be gone, so a guarded
        // pointer is captured and not a plain one.
        QPointer<PLLiveCollectionViewCell> guarded(pane());
        PLLayers::pressLater(pane(), [guarded] { guarded->click(); });
    }

private:
    PLLiveCollectionViewCell *pane() const { return static_cast<PLLiveCollectionViewCell *>(widget()); }
};

// Qt asks installed factories by class name. The name is tested before the cast, and null for
// anything else lets Qt go on to its other factories.
QAccessibleInterface *paneAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("PLLiveCollectionViewCell") && object && object->isWidgetType()) {
        return new PaneAccessible(static_cast<PLLiveCollectionViewCell *>(object));
    }
    return nullptr;
}

} // namespace

PLLiveCollectionViewCell::PLLiveCollectionViewCell(QWidget *parent, PLTimerSource *timers, PLDeviceInfoManager *devices)
    : QFrame(parent), timers_(timers ? *timers : PLTimerSource::eventLoop()), devices_(devices)
{
    setObjectName(QLatin1String(kReuseIdentifier));
    // A click gives the pane the focus, which is what makes focusOutEvent arrive later.
    setFocusPolicy(Qt::ClickFocus);
    // A static initialiser runs once, so the first pane installs the factory for all panes of the
    // process.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(paneAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    containView_ = new QWidget(this);
    // Filled with the palette's window colour, which is how the frame is drawn: setFrameColor
    // changes that colour, and layoutContents leaves an edge of this view uncovered.
    containView_->setAutoFillBackground(true);
    // Black behind the picture, by palette: a style sheet would pass its background down to the
    // PTZ area and the marks above the picture, which would paint black over the video.
    scrollView_ = new QWidget(containView_);
    scrollView_->setAutoFillBackground(true);
    QPalette black = scrollView_->palette();
    black.setColor(QPalette::Window, Qt::black);
    scrollView_->setPalette(black);
    // Carries the player view and is the one view that zooming moves and enlarges; scrollView_
    // clips it to the picture area.
    shadowView_ = new QWidget(scrollView_);
    // Without OpenGL (the offscreen platform) the pane has no player view and draws nothing.
    if (openGLAvailable()) {
        playerView_ = new PLAirPlayerView(shadowView_);
        tagged(playerView_, kPlayerViewTag);
        playerView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The order of creation is the stacking order among siblings: the cover lies over the picture,
    // the plus sign and the spinner over the cover, the error overlay over those. Moving a block
    // here changes what hides what.
    coverView_ = tagged(new QWidget(scrollView_), kCoverTag);
    coverView_->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(kCoverColour)));
    // The views over the picture let mouse events through, so the pane itself sees each press
    // wherever it lands.
    coverView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    addImageView_ = new QLabel(QStringLiteral("+"), scrollView_);
    addImageView_->setStyleSheet(QStringLiteral("color: #bcbcbc; font-size: 28px; background: transparent;"));
    static_cast<QLabel *>(addImageView_)->setAlignment(Qt::AlignCenter);
    addImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loadImageView_ = new LoadingSpinner(scrollView_);

    coverView3_ = tagged(new QWidget(scrollView_), kErrorOverlayTag);
    coverView3_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 200);"));
    coverView3_->setAttribute(Qt::WA_TransparentForMouseEvents);
    errorLabel_ = new QLabel(coverView3_);
    tagged(errorLabel_, kErrorLabelTag);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    coverView3_->hide();

    ptzControlView_ = new QWidget(scrollView_);
    ptzControlView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ptzControlView_->setStyleSheet(QStringLiteral("border: 1px dashed rgba(255, 255, 255, 120);"));
    ptzControlView_->hide();

    // shownLabelText casts this label back to PaneNameLabel, so the type made here must stay that
    // one.
    infoLabel_ = new PaneNameLabel(containView_);
    infoLabel_->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    infoLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    zoomButton_ = new QLabel(QStringLiteral("⊕"), containView_);
    zoomButton_->setAttribute(Qt::WA_TransparentForMouseEvents);
    zoomButton_->hide();
    videoButton_ = new QLabel(QStringLiteral("●"), containView_);
    videoButton_->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
    videoButton_->setAttribute(Qt::WA_TransparentForMouseEvents);
    videoButton_->hide();
    microButton_ = new QWidget(containView_);
    microButton_->hide();

    // The views that say what the pane shows: a reader hears of each change of its name.
    for (QWidget *state : {coverView_, coverView3_, videoButton_}) {
        state->installEventFilter(this);
    }

    // Comes after containView_ exists, as it writes that view's palette.
    setFrameColor(QLatin1String(kNormalColor));
}

// A pane destroyed in mid-press still ends what it began: a PTZ movement gets its stop and a drag
// or pan is reported as cancelled. A delegate that is set must therefore still be alive here.
PLLiveCollectionViewCell::~PLLiveCollectionViewCell()
{
    cancelPress();
}

void PLLiveCollectionViewCell::cellSetDelegate(PLLiveCollectionViewCellDelegate *delegate, uint64_t screenNumbersState,
                                               int64_t indexPath, std::shared_ptr<PLLiveCellBean> liveCellBean,
                                               bool isShowPTZControl, uint64_t currentScreenNumbersState)
{
    // A borrowed pointer, null when there is nobody to tell; the calls through it test for that.
    delegate_ = delegate;
    screenNumberState_ = screenNumbersState;
    currentScreenNumberState_ = currentScreenNumbersState;
    index_ = indexPath;
    liveCellBean_ = std::move(liveCellBean);

    QString channelName;
    QString deviceName;
    const auto channel = liveCellBean_ ? liveCellBean_->channelInfo() : nullptr;
    if (channel) {
        if (const auto detail = channel->channelDetailInfo()) {
            channelName = detail->channelName();
        }
        PLDeviceInfoManager &devices = devices_ ? *devices_ : PLDeviceInfoManager::sharedInstance();
        if (const auto device = devices.deviceInfoByDeviceId(channel->deviceId())) {
            deviceName = device->getDeviceName();
        }
    }
    // The visible label depends on the split and may lack the device name. channelTitle_ is made
    // as for a split of 1, so a screen reader gets both names in a grid too.
    infoLabel_->setText(labelText(deviceName, channelName, currentScreenNumbersState));
    channelTitle_ = labelText(deviceName, channelName, 1);
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QFont font = infoLabel_->font();
    font.setPixelSize(labelFontSize(screenNumbersState));
    infoLabel_->setFont(font);
    // Must follow setFont: the height of the name's band, and with it the picture's, comes from
    // the label's font.
    layoutContents();

    const bool bound = liveCellBean_ && liveCellBean_->cellStatus() == PLLiveCellBean::kBoundCell;
    // Each binding starts covered, even when the pane showed a picture before. A bound pane gets
    // the spinner on the cover, an empty one the plus sign.
    coverView_->show();
    addImageView_->setVisible(!bound);
    loadImageView_->setVisible(bound);
    videoButton_->setVisible(liveCellBean_ && liveCellBean_->isRecording());
    // The PTZ area needs a bound pane that is alone in the grid, besides the caller's wish to show
    // it.
    ptzControlView_->setVisible(currentScreenNumbersState == 1 && isShowPTZControl && bound);
    // Zoom belongs to the picture shown before; a new binding starts unzoomed and at the top left.
    setZoomScale(1);
}

// Splits the picture into three columns and three rows of two, one and two fifths. At 500 by 300 a
// fifth is 100 by 60, so point (250, 50) is in column 1 (200 to 300) and row 0 (up to 120) and
// gives 0x0402. Point (250, 150) is in the middle field and gives nothing.
std::optional<int32_t> PLLiveCollectionViewCell::ptzCommandForPoint(double width, double height, double x, double y)
{
    // Truncated fifths leave a thin dead strip at the right and bottom: at a width of 503 a fifth
    // is 100, and x above 500 is outside.
    const double a = std::trunc(width / 5);
    const double b = std::trunc(height / 5);
    if (x <= 0 || y <= 0 || x > 5 * a || y > 5 * b) {
        return std::nullopt;
    }
    const int column = x <= 2 * a ? 0 : (x <= 3 * a ? 1 : 2);
    const int row = y <= 2 * b ? 0 : (y <= 3 * b ? 1 : 2);
    static constexpr int32_t kCodes[3][3] = {
        {0x0702, 0x0402, 0x0802},
        {0x0504, 0, 0x0502},
        {0x0704, 0x0404, 0x0804},
    };
    const int32_t code = kCodes[row][column];
    if (code == 0) {
        return std::nullopt;
    }
    return code;
}

// Font size in pixels for a split: 14 for 1 and 4 panes, 10 for 9, and 8 for other numbers, such
// as 16.
int PLLiveCollectionViewCell::labelFontSize(uint64_t screenNumberState)
{
    if (screenNumberState == 1 || screenNumberState == 4) {
        return 14;
    }
    return screenNumberState == 9 ? 10 : 8;
}

// With a split other than 1 the channel name stands alone, even if it is empty. With 1 the two
// names are joined by " - ", and if one is missing the other is shown without the dash.
QString PLLiveCollectionViewCell::labelText(const QString &deviceName, const QString &channelName,
                                            uint64_t currentSplit)
{
    if (currentSplit != 1) {
        return channelName;
    }
    if (!deviceName.isEmpty() && !channelName.isEmpty()) {
        return QStringLiteral("%1 - %2").arg(deviceName, channelName);
    }
    return deviceName.isEmpty() ? channelName : deviceName;
}

void PLLiveCollectionViewCell::setFrameColor(const QString &color)
{
    // Taken before frameColor_ is overwritten. The reader is told when the pane enters or leaves
    // the selected colour, and not when one unselected colour replaces another.
    const bool wasSelected = frameColor_ == QLatin1String(kSelectedColor);
    frameColor_ = color;
    QPalette palette = containView_->palette();
    palette.setColor(QPalette::Window, QColor(color));
    containView_->setPalette(palette);
    if (wasSelected != (color == QLatin1String(kSelectedColor))) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QString PLLiveCollectionViewCell::elidedLabelText(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    // The tail from the last number on stays whole; the part before it is shortened.
    qsizetype at = text.size();
    // Walks back past the characters after the last number, then past its digits. "Warehouse
    // Camera 12" gives the tail "12" and a shortened "Warehouse Camera ", so panes whose names
    // differ in the number stay distinguishable. "Door 3 east" gives the tail "3 east".
    while (at > 0 && !text[at - 1].isDigit()) {
        --at;
    }
    while (at > 0 && text[at - 1].isDigit()) {
        --at;
    }
    const QString tail = text.mid(at);
    const int room = width - metrics.horizontalAdvance(tail);
    // Falls back to an ellipsis in the middle when the text has no number, when it begins with its
    // last number, or when the tail leaves no room for the ellipsis. The test of at comes first,
    // so front is not called on an empty tail.
    if (at == 0 || !tail.front().isDigit() || room < metrics.horizontalAdvance(QChar(0x2026))) {
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    }
    return metrics.elidedText(text.left(at), Qt::ElideRight, room) + tail;
}

QString PLLiveCollectionViewCell::shownLabelText() const
{
    return static_cast<const PaneNameLabel *>(infoLabel_)->shownText();
}

// The name a reader gets: the title, then one state, then the recording mark if it is shown. An
// error outranks connecting, and connecting outranks playing. An unbound pane, or one without a
// title, is announced as empty.
QString PLLiveCollectionViewCell::accessibleText() const
{
    const bool bound = liveCellBean_ && liveCellBean_->cellStatus() == PLLiveCellBean::kBoundCell;
    if (!bound || channelTitle_.isEmpty()) {
        return PLLocalizedString("空画面，点击添加通道");
    }
    QString state;
    // isHidden asks for the view's own flag. isVisible would also be false while the whole pane is
    // off screen, and a pane in error would then be called connecting or playing.
    if (!coverView3_->isHidden() && !errorLabel_->text().isEmpty()) {
        state = errorLabel_->text();
    } else if (!coverView_->isHidden()) {
        state = PLLocalizedString("正在连接");
    } else {
        state = PLLocalizedString("正在播放");
    }
    if (!videoButton_->isHidden()) {
        state = PLLocalizedString("%1，%2").arg(state, PLLocalizedString("录像中"));
    }
    return PLLocalizedString("%1，%2").arg(channelTitle_, state);
}

bool PLLiveCollectionViewCell::eventFilter(QObject *watched, QEvent *event)
{
    // The ToParent events report a change of the view's own flag, the same one accessibleText
    // reads, so a page change of the grid does not announce the names again.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    return QFrame::eventFilter(watched, event);
}

QWidget *PLLiveCollectionViewCell::viewWithTag(int tag) const
{
    // The views the pane has: without OpenGL (the offscreen platform) it has no player view, and a
    // search for its tag finds nothing.
    const QList<QWidget *> views = findChildren<QWidget *>();
    for (QWidget *view : views) {
        const QVariant viewTag = view->property("tag");
        // Without the validity test an untagged view would read as 0 and match a search for tag 0.
        if (viewTag.isValid() && viewTag.toInt() == tag) {
            return view;
        }
    }
    return nullptr;
}

void PLLiveCollectionViewCell::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutContents();
}

void PLLiveCollectionViewCell::layoutContents()
{
    // The name's band under the picture: 13 points, or the line of the label's font where that is
    // taller (Chinese glyphs at 14 pixels), so no name is cut at the bottom.
    const int label = std::max(13, infoLabel_->fontMetrics().height());
    // An example with a pane of 200 by 150 and a band of 13: the picture is 198 by 135 at (1, 1),
    // the name starts at y 137, and the uncovered pixels around the picture show the frame colour.
    // The lower limit of 0 holds for panes smaller than the band.
    containView_->setGeometry(rect());
    const QRect picture(1, 1, std::max(0, width() - 2), std::max(0, height() - label - 2));
    scrollView_->setGeometry(picture);
    const QRect inner(QPoint(0, 0), picture.size());
    coverView_->setGeometry(inner);
    coverView3_->setGeometry(inner);
    errorLabel_->setGeometry(inner.adjusted(4, 4, -4, -4));
    addImageView_->setGeometry(inner);
    QRect spinner(0, 0, kLoadingSide, kLoadingSide);
    spinner.moveCenter(inner.center());
    loadImageView_->setGeometry(spinner);
    ptzControlView_->setGeometry(inner);
    // Ends at width - 20, just short of the zoom mark, which starts at width - 18.
    infoLabel_->setGeometry(4, height() - label, width() - 24, label);
    zoomButton_->setGeometry(width() - 18, height() - label, 14, label);
    videoButton_->setGeometry(4, 2, 14, 14);
    // Last, because it works from the size scrollView_ has just been given.
    layoutZoom();
}

// Limits the scale to between 1 and kMaxZoom. The lower limit is exactly 1, so comparing with 1
// elsewhere is a reliable test for an unzoomed picture even after repeated multiplication.
void PLLiveCollectionViewCell::setZoomScale(double scale)
{
    zoomScale_ = std::clamp(scale, 1.0, kMaxZoom);
    if (zoomScale_ == 1) {
        zoomOffset_ = {};
    }
    layoutZoom();
}

// Places the enlarged picture so that it always covers the view. For a view of 200 by 100 at scale
// 2 the content is 400 by 200 and the offset may run from 0 to 200 and from 0 to 100. At scale 1
// the range shrinks to 0. Callers may therefore change the offset freely and call this.
void PLLiveCollectionViewCell::layoutZoom()
{
    const QSizeF view = scrollView_->size();
    const QSizeF content = view * zoomScale_;
    zoomOffset_.setX(std::clamp(zoomOffset_.x(), 0.0, content.width() - view.width()));
    zoomOffset_.setY(std::clamp(zoomOffset_.y(), 0.0, content.height() - view.height()));
    shadowView_->setGeometry(QRectF(-zoomOffset_, content).toRect());
    if (playerView_) {
        playerView_->setGeometry(QRect(QPoint(0, 0), shadowView_->size()));
    }
    zoomButton_->setVisible(zoomScale_ != 1);
}

// To be called at a steady pace from outside. A spinner that is not on screen keeps its frame and
// causes no repaint.
void PLLiveCollectionViewCell::stepLoading()
{
    if (loadImageView_->isVisible()) {
        loadingFrame_ = (loadingFrame_ + 1) % kLoadingImages;
        static_cast<LoadingSpinner *>(loadImageView_)->showFrame(loadingFrame_);
    }
}

// Gestures ---------------------------------------------------------------------------------------

bool PLLiveCollectionViewCell::inPtzMode() const
{
    // Read from the stored settings at each call, so a change of mode takes effect without telling
    // the panes.
    return PLAppStorage::sharedInstance().readPlayStyle() == 1;
}

// The point is in the pane's coordinates, while the PTZ area's geometry is relative to
// scrollView_, hence the mapping. Hidden arrows turn the area off, and pinches then drive PTZ
// instead.
bool PLLiveCollectionViewCell::ptzAreaTakesPress(const QPointF &point) const
{
    return inPtzMode() && !ptzArrowHidden_ && ptzControlView_->isVisible() && liveCellBean_ &&
           liveCellBean_->cellStatus() == PLLiveCellBean::kBoundCell &&
           ptzControlView_->geometry().contains(scrollView_->mapFrom(this, point.toPoint()));
}

void PLLiveCollectionViewCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    // Ends whatever is left of an earlier press, so that its flags cannot mix with this one.
    cancelPress();
    pressed_ = true;
    moved_ = false;
    pressPos_ = event->position();
    lastPos_ = pressPos_;
    // The press is undecided until this timer fires, the pointer moves far enough or the button is
    // released, whichever comes first.
    holdTimer_ = timers_.schedule(QLatin1String(kHoldTimer), kHoldSeconds, false, [this] { holdReached(); });
    event->accept();
}

// A press that rested becomes a PTZ press inside the PTZ area or, outside PTZ mode, a drag of the
// pane. pressPos_ is used and not the latest position, as small movements may have happened since.
void PLLiveCollectionViewCell::holdReached()
{
    holdTimer_.reset();
    if (!pressed_ || moved_) {
        return;
    }
    if (ptzAreaTakesPress(pressPos_)) {
        // Set even when the point lies in the middle field and no command is sent; the release
        // then sends a stop all the same.
        ptzPressActive_ = true;
        PtzControl(scrollView_->mapFrom(this, pressPos_.toPoint()));
        return;
    }
    if (inPtzMode()) {
        return; // a held press in PTZ mode never drags
    }
    dragActive_ = true;
    if (delegate_) {
        delegate_->dragCell(this, PLLiveCollectionViewCellDelegate::DragState::Began, pressPos_);
    }
}

void PLLiveCollectionViewCell::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPointF pos = event->position();
    // Once a gesture has begun it owns the moves until release, so these branches come before the
    // test that starts a new one.
    if (dragActive_) {
        if (delegate_) {
            delegate_->dragCell(this, PLLiveCollectionViewCellDelegate::DragState::Changed, pos);
        }
    } else if (ptzPressActive_) {
        // The direction stays the one chosen where the press rested.
    } else if (gridPanning_) {
        if (delegate_) {
            delegate_->panGrid(PLLiveCollectionViewCellDelegate::DragState::Changed, event->globalPosition().x());
        }
    } else if (zoomPanning_) {
        // The content follows the pointer: moving right by 10 lowers the offset by 10. layoutZoom
        // limits the result.
        zoomOffset_ -= pos - lastPos_;
        layoutZoom();
    } else if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        // From here on the press can be neither a click nor a held press.
        moved_ = true;
        holdTimer_.reset();
        if (zoomScale_ != 1) {
            zoomPanning_ = true;
            zoomOffset_ -= pos - lastPos_;
            layoutZoom();
        } else if (!inPtzMode() && delegate_) {
            gridPanning_ = true;
            // Began carries the x where the button went down, Changed the present one. With the
            // press at 518 and the pointer now at 530, the grid hears 518 and then 530 and so does
            // not lose the first 12 pixels.
            delegate_->panGrid(PLLiveCollectionViewCellDelegate::DragState::Began,
                               event->globalPosition().x() - (pos - pressPos_).x());
            delegate_->panGrid(PLLiveCollectionViewCellDelegate::DragState::Changed, event->globalPosition().x());
        }
    }
    lastPos_ = pos;
    event->accept();
}

void PLLiveCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    // The flags are cleared before the delegate is called, so a cancelPress that results from that
    // call finds nothing left to report.
    pressed_ = false;
    holdTimer_.reset();
    event->accept();
    if (dragActive_) {
        dragActive_ = false;
        if (delegate_) {
            delegate_->dragCell(this, PLLiveCollectionViewCellDelegate::DragState::Ended, event->position());
        }
    } else if (ptzPressActive_) {
        ptzPressActive_ = false;
        ptzStopWithCommand(kPtzStop);
    } else if (gridPanning_) {
        gridPanning_ = false;
        if (delegate_) {
            delegate_->panGrid(PLLiveCollectionViewCellDelegate::DragState::Ended, event->globalPosition().x());
        }
    } else if (zoomPanning_) {
        zoomPanning_ = false;
    } else if (!moved_) {
        // A click is a press that neither moved nor became a gesture. That includes one held still
        // in PTZ mode outside the PTZ area.
        singleTap();
    }
}

// Drops the current press without a click. Each gesture that is running gets its end once and its
// flag is cleared first, so calling this again, or with nothing pressed, has no effect.
void PLLiveCollectionViewCell::cancelPress()
{
    const bool wasPressed = pressed_;
    pressed_ = false;
    moved_ = false;
    holdTimer_.reset();
    zoomPanning_ = false;
    if (ptzPressActive_) {
        ptzPressActive_ = false;
        ptzStopWithCommand(kPtzStop);
    }
    if (dragActive_) {
        dragActive_ = false;
        if (delegate_) {
            delegate_->dragCell(this, PLLiveCollectionViewCellDelegate::DragState::Cancelled, pressPos_);
        }
    }
    if (gridPanning_) {
        gridPanning_ = false;
        if (delegate_) {
            // The position is a filler: a cancelled pan has no pointer position to give.
            delegate_->panGrid(PLLiveCollectionViewCellDelegate::DragState::Cancelled, 0);
        }
    }
    // A pinch made with the wheel has no release of its own, so a pending one is finished here and
    // not left to its timer.
    if (wheelPinchTimer_) {
        wheelPinchTimer_.reset();
        handlePinchPress(Qt::GestureFinished, wheelPinchScale_);
    }
    Q_UNUSED(wasPressed);
}

void PLLiveCollectionViewCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a double-click: released without a click of its own.
    pressed_ = true;
    moved_ = true;
    event->accept();
    // Qt sends press, release, double-click and release, so the first release has already run
    // singleTap. The pane is selected by the time this is called.
    doubleTap();
}

// A click without a mouse, as the accessible press uses it. A real press in progress is cancelled
// first, so that it cannot end as a second click.
void PLLiveCollectionViewCell::click()
{
    cancelPress();
    singleTap();
}

void PLLiveCollectionViewCell::singleTap()
{
    isSelected_ = true;
    if (!delegate_) {
        return;
    }
    // Read before the delegate is called, since its answer to the selection may change the
    // overlay. delegate_ is tested again afterwards for the same reason.
    const bool inError = coverView3_->isVisible();
    delegate_->didSelectedCellWithIndexPath(index_);
    if (inError && delegate_) {
        delegate_->refreshCellWithIndexPath(index_);
    }
}

// On a zoomed picture a double-click goes back to scale 1 and nothing more; it takes another to
// switch the split.
void PLLiveCollectionViewCell::doubleTap()
{
    if (zoomScale_ != 1) {
        setZoomScale(1);
        return;
    }
    if (!inPtzMode() && delegate_) {
        delegate_->screenNumberTo1FromNumber(screenNumberState_, index_);
    }
}

void PLLiveCollectionViewCell::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        event->ignore(); // plain wheel: the grid's pages
        return;
    }
    event->accept();
    // One notch is 120 units, a factor of 1.25. Two notches at once give 1.5625, and one notch
    // back gives 0.8, which undoes the first exactly. Fine steps from a touchpad scale in
    // proportion.
    const double step = std::pow(1.25, event->angleDelta().y() / 120.0);
    if (inPtzMode() && ptzArrowHidden_) {
        // The first step opens a pinch at scale 1; those after it multiply into the same scale
        // until the wheel has rested for kWheelPinchSeconds.
        if (!wheelPinchTimer_) {
            wheelPinchScale_ = 1;
            handlePinchPress(Qt::GestureStarted, 1);
        }
        wheelPinchScale_ *= step;
        handlePinchPress(Qt::GestureUpdated, wheelPinchScale_);
        wheelPinchTimer_ = timers_.schedule(QLatin1String(kWheelPinchTimer), kWheelPinchSeconds, false, [this] {
            // Cleared before the pinch is finished, so the next wheel step sees no timer and
            // starts a new pinch.
            wheelPinchTimer_.reset();
            handlePinchPress(Qt::GestureFinished, wheelPinchScale_);
        });
        return;
    }
    setZoomScale(zoomScale_ * step);
}

bool PLLiveCollectionViewCell::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        // Shared by the panes, which works because a gesture begins by setting it to 1.
        static thread_local double nativeScale = 1;
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            nativeScale = 1;
            if (inPtzMode() && ptzArrowHidden_) {
                handlePinchPress(Qt::GestureStarted, 1);
            }
            break;
        case Qt::ZoomNativeGesture:
            // The event carries the change since the last one, not a total: two events of 0.1 give
            // 1.1 * 1.1 = 1.21. The PTZ pinch needs this total, while picture zoom applies each
            // change to zoomScale_ directly.
            nativeScale *= 1 + gesture->value();
            if (inPtzMode() && ptzArrowHidden_) {
                handlePinchPress(Qt::GestureUpdated, nativeScale);
            } else {
                setZoomScale(zoomScale_ * (1 + gesture->value()));
            }
            break;
        case Qt::EndNativeGesture:
            if (inPtzMode() && ptzArrowHidden_) {
                handlePinchPress(Qt::GestureFinished, nativeScale);
            }
            break;
        default:
            break;
        }
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void PLLiveCollectionViewCell::hideEvent(QHideEvent *event)
{
    // A hidden pane may get no release, which would leave a camera turning or a drag open.
    cancelPress();
    QFrame::hideEvent(event);
}

void PLLiveCollectionViewCell::focusOutEvent(QFocusEvent *event)
{
    // A popup or another window can take the release. Focus that moves within the window does not
    // end the press.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
        cancelPress();
    }
    QFrame::focusOutEvent(event);
}

void PLLiveCollectionViewCell::changeEvent(QEvent *event)
{
    // Covers a window that loses activation while the focus was not on this pane.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        cancelPress();
    }
    QFrame::changeEvent(event);
}

// PTZ --------------------------------------------------------------------------------------------

void PLLiveCollectionViewCell::setPtzArrowHidden(bool hidden)
{
    ptzArrowHidden_ = hidden;
    // bPtzMoving_ turns true once a start command has succeeded, so hiding the arrows stops a
    // camera known to be moving.
    if (hidden && bPtzMoving_) {
        ptzStopWithCommand(kPtzStop);
    }
}

// The point is in scrollView_'s coordinates. The middle field and points outside the fields send
// nothing.
void PLLiveCollectionViewCell::PtzControl(const QPointF &point)
{
    const QSizeF size = scrollView_->size();
    if (const auto command = ptzCommandForPoint(size.width(), size.height(), point.x(), point.y())) {
        ptzStartWithCommand(*command);
    }
}

// One serial queue per device: a device's commands reach it in the order given, whichever view
// sends them (GUI thread only).
SerialDispatchQueue &PLLiveCollectionViewCell::ptzQueueOfDevice(const QString &deviceId)
{
    static std::map<QString, std::unique_ptr<SerialDispatchQueue>> queues;
    // The first request for a device inserts an empty entry that is filled below. Nothing here
    // removes entries, and the queue is held by pointer, so a returned reference stays valid while
    // the map grows.
    auto &queue = queues[deviceId];
    if (!queue) {
        queue = std::make_unique<SerialDispatchQueue>("livePtz." + deviceId.toStdString());
    }
    return *queue;
}

void PLLiveCollectionViewCell::ptzStartWithCommand(int32_t command)
{
    sendPtz(command, 0);
}

void PLLiveCollectionViewCell::ptzStopWithCommand(int32_t command)
{
    sendPtz(command, 1);
}

// Option 0 starts a movement and 1 stops it. Everything the command needs is collected on the GUI
// thread; the queue's task works on those copies, so binding the pane to another channel meanwhile
// does not redirect the command. A pane without a channel sends nothing.
void PLLiveCollectionViewCell::sendPtz(int32_t command, int32_t option)
{
    const auto channel = liveCellBean_ ? liveCellBean_->channelInfo() : nullptr;
    if (!channel) {
        return;
    }
    PLDeviceInfoManager &devices = devices_ ? *devices_ : PLDeviceInfoManager::sharedInstance();
    const auto device = devices.deviceInfoByDeviceId(channel->deviceId());
    const int32_t speed = PLAppStorage::sharedInstance().setting(PLSettings::kPTZSpeed);
    QPointer<PLLiveCollectionViewCell> self(this);
    ptzQueueOf(channel->deviceId()).async([self, channel, device, command, option, speed] {
        PLSDK::ptzControl(channel.get(), device.get(), command, option, speed);
        // Read in the same task as the command, before the device's next one can run and replace
        // the code.
        const auto preview = channel->previewInfoBean();
        const int32_t code = preview ? preview->lastPtzErrorCode() : 0;
        NSObjectThreadExtendsMethod::postMainThread([self, code, command, option] {
            // A failed command leaves bPtzMoving_ as it was: after a failed stop the camera is
            // still taken to be moving.
            if (code != 0) {
                appLog().warn("ptz command 0x{:x} failed with {}", command, code);
                return;
            }
            // The pane may have been destroyed while the command ran; it is touched on the main
            // thread alone, after this test.
            if (self) {
                self->bPtzMoving_ = option == 0;
            }
        });
    });
}

void PLLiveCollectionViewCell::handlePinchPress(Qt::GestureState state, double scale)
{
    if (!liveCellBean_ || liveCellBean_->cellStatus() != PLLiveCellBean::kBoundCell || !inPtzMode()) {
        return;
    }
    switch (state) {
    case Qt::GestureStarted:
        gPinchBegan = true;
        break;
    case Qt::GestureUpdated: {
        // An update whose start was not seen is ignored.
        if (!gPinchBegan) {
            break;
        }
        int32_t code = 0;
        if (PTZControlStyle_ == 0) {
            // What counts is the side of 1 the scale is on, not how far it is from 1. Exactly 1
            // takes the second code.
            code = scale > 1 ? 0x0302 : 0x0304;
        } else if (PTZControlStyle_ == 1) {
            code = scale > 1 ? 0x0202 : 0x0204;
        } else {
            appLog().info("pinch in PTZ style {} sends nothing", PTZControlStyle_);
            break;
        }
        // Sends when the code changes. In style 0 the scales 1.1, 1.2 and 0.9 give a stop and
        // 0x0302, then nothing, then a stop and 0x0304. The stop goes first, so one movement ends
        // before the opposite one begins.
        if (code != gLastPinchCommand) {
            gLastPinchCommand = code;
            ptzStopWithCommand(kPtzStop);
            ptzStartWithCommand(code);
        }
        break;
    }
    case Qt::GestureFinished:
    case Qt::GestureCanceled:
        // Back to the resting state, so the next pinch sends its first command even if it is the
        // same as the last one. The stop is sent whether or not a movement was started.
        gPinchBegan = false;
        gLastPinchCommand = kPtzStop;
        ptzStopWithCommand(kPtzStop);
        break;
    default:
        break;
    }
}
