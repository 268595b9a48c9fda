// The live panes' arithmetic without a display: the PTZ regions of a pane, the pane label's text,
// font and elision, and the stream words.
#include "live/screens/PLLiveCollectionViewCell.h"
#include "live/screens/PLLiveGridGeometry.h"
#include "live/screens/PLLiveViewController.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct RegionCase {
    const char *name;
    double width;
    double height;
    double x;
    double y;
    std::optional<int32_t> code;
};

class PtzRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(PtzRegion, MapsThePointToItsCommand)
{
    const RegionCase &c = GetParam();
    EXPECT_EQ(PLLiveCollectionViewCell::ptzCommandForPoint(c.width, c.height, c.x, c.y), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Pane, PtzRegion,
    ::testing::Values(
        RegionCase{"TopMiddle", 300, 200, 150, 20, 0x0402}, RegionCase{"Centre", 300, 200, 150, 100, {}},
        RegionCase{"BottomLeft", 300, 200, 30, 180, 0x0704}, RegionCase{"RightMiddle", 300, 200, 299, 100, 0x0502},
        RegionCase{"TopLeftCorner", 300, 200, 120, 80, 0x0702}, RegionCase{"TopRight", 300, 200, 181, 1, 0x0802},
        RegionCase{"BottomRight", 300, 200, 300, 200, 0x0804}, RegionCase{"BottomMiddle", 300, 200, 150, 121, 0x0404},
        RegionCase{"LeftMiddle", 300, 200, 1, 100, 0x0504}, RegionCase{"OnTheLeftEdge", 300, 200, 0, 100, {}},
        RegionCase{"OnTheTopEdge", 300, 200, 100, 0, {}},
        // 302 wide: a = 60, so the two points beyond 300 send nothing.
        RegionCase{"NarrowSliverRight", 302, 200, 301, 100, {}},
        RegionCase{"LastWholeFifth", 302, 200, 300, 100, 0x0502}, RegionCase{"SliverBottom", 300, 203, 150, 201, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaneLabel, TextAndFontFollowTheSplits)
{
    struct {
        const char *device;
        const char *channel;
        uint64_t split;
        const char *text;
    } texts[] = {
        {"NVR", "Gate", 1, "NVR - Gate"}, {"NVR", "", 1, "NVR"}, {"", "Gate", 1, "Gate"}, {"", "", 1, ""},
        {"NVR", "Gate", 4, "Gate"},       {"NVR", "", 16, ""},
    };
    for (const auto &t : texts) {
        EXPECT_EQ(
            PLLiveCollectionViewCell::labelText(QString::fromUtf8(t.device), QString::fromUtf8(t.channel), t.split),
            QString::fromUtf8(t.text))
            << t.device << "/" << t.channel << "/" << t.split;
    }
    // The font follows the split to return to: a pane shown alone after 16 panes keeps 8.
    const std::pair<uint64_t, int> fonts[] = {{1, 14}, {4, 14}, {9, 10}, {16, 8}};
    for (const auto &[split, size] : fonts) {
        EXPECT_EQ(PLLiveCollectionViewCell::labelFontSize(split), size) << split;
    }
}

// A pane's name keeps the full height of its font's line in every split (a 14-pixel Chinese name
// in one and four panes is not cut at the bottom); the picture ends above it.
TEST(PaneLabel, TheNamesBandIsAsTallAsItsFontsLine)
{
    for (const uint64_t split : {1, 4, 9, 16}) {
        PLLiveCollectionViewCell pane;
        pane.resize(PLLiveGridGeometry(390, 0, split, false).itemSize().toSize());
        pane.show();
        QLabel *label = pane.infoLabel();
        QFont font = label->font();
        font.setPixelSize(PLLiveCollectionViewCell::labelFontSize(split));
        label->setFont(font);
        label->setText(QStringLiteral("演示录像机 实况通道01"));
        pane.resize(pane.size() + QSize(0, 1)); // laid out again with the font
        EXPECT_GE(label->contentsRect().height(), label->fontMetrics().height()) << split;
        EXPECT_EQ(label->geometry().bottom(), pane.height() - 1) << split;
    }
}

// A name wider than a 16-pane label loses its middle, never the channel number at its end, and the
// label draws exactly that text.
TEST(PaneLabel, ALongNameLosesItsMiddleAndKeepsTheChannelNumber)
{
    PLLiveCollectionViewCell pane;
    const QSizeF size = PLLiveGridGeometry(390, 0, 16, false).itemSize();
    pane.resize(size.toSize());
    pane.show(); // lays the label out
    QLabel *label = pane.infoLabel();
    QFont font = label->font();
    font.setPixelSize(PLLiveCollectionViewCell::labelFontSize(16));
    label->setFont(font);
    const QString name = QStringLiteral("Front Gate Camera 16(均衡)");
    label->setText(name);
    ASSERT_GT(label->fontMetrics().horizontalAdvance(name), label->width()) << "the name must not fit";

    const QString shown = pane.shownLabelText();
    EXPECT_EQ(label->text(), name) << "the label keeps the whole name";
    EXPECT_TRUE(shown.endsWith(QStringLiteral("16(均衡)"))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());

    // What the label draws is the shown text: a plain label of that text draws the same pixels.
    QLabel reference;
    reference.setStyleSheet(label->styleSheet());
    reference.setFont(label->font());
    reference.setAlignment(label->alignment());
    reference.resize(label->size());
    reference.setText(shown);
    const auto draw = [](QWidget *w) {
        QImage image(w->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    EXPECT_EQ(draw(label), draw(&reference));
}

TEST(LiveScreenRules, StreamWords)
{
    EXPECT_EQ(PLLiveViewController::streamWord(1), QStringLiteral("清晰"));
    EXPECT_EQ(PLLiveViewController::streamWord(2), QStringLiteral("均衡"));
    EXPECT_EQ(PLLiveViewController::streamWord(3), QStringLiteral("流畅"));
    EXPECT_TRUE(PLLiveViewController::streamWord(0).isEmpty());
    EXPECT_TRUE(PLLiveViewController::streamWord(4).isEmpty());
}

} // namespace
