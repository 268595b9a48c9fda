/*
 * Paints a push button from one of three sources, tried in order: the bundle's PNG for the current
 * image name, the icon of the tool that name maps to, or a drawn outline holding the glyph. A
 * change of images or of the selected state makes applyTool() set or clear the button's icon and
 * asks for a repaint; paintEvent() then picks the name by the same rule and looks the file up
 * again. The icon doubles as the flag that tells the painter a tool is to be drawn.
 */
#include "playback/screens/PLImageButton.h"

#include "foundation/AppBundle.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLToolIcons.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>

namespace {
// The name is kept as a localization key and looked up when the tool is applied, which lets the
// table be constexpr.
struct ImageTool {
    const char *image;
    PLToolIcons::Tool tool;
    const char *name;
};

constexpr std::array kImageTools{
    ImageTool{"live_tabBar_0", PLToolIcons::kSnapshot, "抓拍"},
    ImageTool{"live_tabBar_0_selected", PLToolIcons::kSnapshot, "抓拍"},
    ImageTool{"live_tabBar_1", PLToolIcons::kRecord, "录像"},
    ImageTool{"live_tabBar_1_selected", PLToolIcons::kRecord, "录像"},
    ImageTool{"live_tabBar_2", PLToolIcons::kSound, "声音"},
    ImageTool{"live_tabBar_2_selected", PLToolIcons::kSound, "声音"},
    ImageTool{"record_tabBar_search", PLToolIcons::kCalendar, "选择时间"},
    ImageTool{"record_tabBar_search_selected", PLToolIcons::kCalendar, "选择时间"},
    ImageTool{"record_slow", PLToolIcons::kSlower, "慢放"},
    ImageTool{"slow_n", PLToolIcons::kSlower, "慢放"},
    ImageTool{"record_slow_selected", PLToolIcons::kSlower, "慢放"},
    ImageTool{"record_playback", PLToolIcons::kFaster, "快放"},
    ImageTool{"record_playback_selected", PLToolIcons::kFaster, "快放"},
    ImageTool{"replay_past_n", PLToolIcons::kFaster, "快放"},
    ImageTool{"replay_past_s", PLToolIcons::kFaster, "快放"},
    ImageTool{"replay_play_black", PLToolIcons::kPlay, "播放"},
    ImageTool{"replay_play_white", PLToolIcons::kPlay, "播放"},
    ImageTool{"record_pause", PLToolIcons::kPause, "暂停"},
    ImageTool{"replay_pause_n", PLToolIcons::kPause, "暂停"},
};

// Compares the whole name, case included. A name outside the table, such as live_addMovie, gives
// nullptr.
const ImageTool *toolOfImage(const QString &image)
{
    for (const ImageTool &entry : kImageTools) {
        if (image == QLatin1String(entry.image)) {
            return &entry;
        }
    }
    return nullptr;
}
} // namespace

PLImageButton::PLImageButton(const QString &glyph, QWidget *parent) : QPushButton(parent), glyph_(glyph)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PLImageButton::setImages(const QString &normal, const QString &selected)
{
    normal_ = normal;
    selected_ = selected;
    applyTool();
    update();
}

void PLImageButton::applyTool()
{
    // An empty selected name keeps the normal picture while selected. paintEvent() repeats this
    // rule, and the two must stay alike or the icon and the picture would belong to different
    // names.
    const QString name = selectedState_ && !selected_.isEmpty() ? selected_ : normal_;
    const ImageTool *entry = toolOfImage(name);
    // Clearing matters when the name changes from a tool's to another: a leftover icon would be
    // painted in place of the glyph.
    if (!entry || !AppBundle::pathForResource(name, QStringLiteral("png")).isEmpty()) {
        setIcon(QIcon());
        return;
    }
    PLToolIcons::makeIconButton(this, entry->tool, PLLocalizedString(entry->name));
}

void PLImageButton::setSelected(bool selected)
{
    selectedState_ = selected;
    applyTool();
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
    const QString name = selectedState_ && !selected_.isEmpty() ? selected_ : normal_;
    const QString path = AppBundle::pathForResource(name, QStringLiteral("png"));
    const QPixmap image = path.isEmpty() ? QPixmap() : QPixmap(path);
    if (!image.isNull()) {
        // A 40 x 20 picture in a 30 x 30 button becomes 30 x 15 and is drawn at (0, 7).
        const QSize size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), image);
        return;
    }
    const QColor blue(QStringLiteral("#4a96e5"));
    if (!icon().isNull()) {
        // The tool's icon, on a light round while selected.
        const int side = std::clamp(std::min(width(), height()) - 12, 16, 32);
        // A 44 x 44 button gives a side of 32 and a margin of 6, so the round, 4 pixels larger on
        // each side, still fits.
        const QRect r((width() - side) / 2, (height() - side) / 2, side, side);
        if (selectedState_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(74, 150, 229, 60));
            p.drawEllipse(r.adjusted(-4, -4, 4, 4));
        }
        icon().paint(&p, r, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        return;
    }
    const QColor ink = light_ ? QColor(Qt::white) : QColor(QStringLiteral("#4a4a4a"));
    const int side = std::max(8, std::min(width(), height()) - 12);
    // A 44 x 30 button gives a side of 18 at (13, 6) and a glyph 6 pixels high.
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
