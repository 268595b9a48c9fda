/*
 * Draws a push button from one of two images chosen by its selected state, or, when no image can
 * be loaded, as a rounded square with a short text in it. The setters only store their value and
 * ask for a repaint; paintEvent reads them all and looks the image up again at each paint.
 */
#include "playback/PLImageButton.h"

#include "foundation/AppBundle.h"

#include <QPainter>
#include <QPixmap>

PLImageButton::PLImageButton(const QString &glyph, QWidget *parent) : QPushButton(parent), glyph_(glyph)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PLImageButton::setImages(const QString &normal, const QString &selected)
{
    normal_ = normal;
    selected_ = selected;
    update();
}

void PLImageButton::setSelected(bool selected)
{
    selectedState_ = selected;
    update();
}

void PLImageButton::setLight(bool light)
{
    light_ = light;
    update();
}

void PLImageButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A selected button without a selected image keeps the normal one.
    const QString name = selectedState_ && !selected_.isEmpty() ? selected_ : normal_;
    const QString path = AppBundle::pathForResource(name, QStringLiteral("png"));
    const QPixmap image = path.isEmpty() ? QPixmap() : QPixmap(path);
    if (!image.isNull()) {
        // A 100 x 50 image on a 40 x 40 button becomes 40 x 20, drawn 10 down.
        const QSize size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), image);
        return;
    }
    const QColor blue(QStringLiteral("#4a96e5"));
    // The light setting affects only the unselected drawing; selected is blue with white text.
    const QColor ink = light_ ? QColor(Qt::white) : QColor(QStringLiteral("#4a4a4a"));
    // A 40 x 40 button gets a 28 square and 9 pixel text; tiny buttons stop at 8 and 6.
    const int side = std::max(8, std::min(width(), height()) - 12);
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(selectedState_ ? blue : ink, 1.5));
    p.setBrush(selectedState_ ? blue : Qt::transparent);
    p.drawRoundedRect(r, 5, 5);
    p.setPen(selectedState_ ? QColor(Qt::white) : ink);
    QFont font = p.font();
    font.setPixelSize(std::max(6, side / 3));
    font.setBold(true);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter, glyph_);
}
