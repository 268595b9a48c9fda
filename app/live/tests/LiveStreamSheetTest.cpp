// The live screen's user-defined stream sheet on its own: it opens only on values among its
// choices, its sections unfold into their choices and a choice folds its section again, a larger
// size lowers the frame rate to the highest that still fits, and confirm hands the values over.
#include "live/screens/PLLiveStreamSheet.h"

#include "live/model/PLStreamDefineLists.h"

#include "foundation/testing/AppTestSupport.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

using apptest::kEventWaitMs;
// The capacity a channel has left in the tests: 2CIF fits up to 20 frames a second, D1 up to 8.
constexpr int64_t kCapacityLeft = 15840;
// At 704 x 288 this ceiling never decides: 792 blocks x 25 = 19800 is more than kCapacityLeft, so
// the capacity stops the list at 20 first.
constexpr int64_t kMaxFrameRate = 25;

using Stream = PLLiveStreamSheet::Stream;

// `screen` is declared before `sheet` because the sheet is built with a pointer to it; members are
// destroyed in reverse, so the sheet goes while its parent still exists.
class StreamSheet : public ::testing::Test {
protected:
    StreamSheet()
    {
        // The screen has its size and is shown before a sheet opens: the first test compares the
        // view's geometry with screen.rect(), and a Qt child counts as visible only when its
        // ancestors are shown.
        screen.resize(390, 844);
        screen.show();
    }
    // The default stream uses up the capacity exactly (792 x 20 = 15840), so 20 is the last frame
    // rate offered for it.
    bool open(const Stream &stream = {704, 288, 20, 512}) { return sheet.open(stream, kMaxFrameRate, kCapacityLeft); }

    QWidget screen;
    PLLiveStreamSheet sheet{&screen};
};

TEST_F(StreamSheet, OpensOnlyOnValuesAmongItsChoices)
{
    // Each refused case differs from the first in one value alone, so a failure points to the
    // check on that value. A rate of 25 is within kMaxFrameRate and is refused for the capacity.
    struct Case {
        const char *name;
        Stream stream;
        bool opens;
    } cases[] = {
        {"2CIF at 20 and 512K", {704, 288, 20, 512}, true},
        {"a size it does not offer", {1280, 720, 20, 512}, false},
        {"a frame rate beyond the capacity", {704, 288, 25, 512}, false},
        {"a bit rate it does not offer", {704, 288, 20, 500}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(c.stream), c.opens);
        EXPECT_EQ(sheet.view() != nullptr, c.opens);
        // This also runs after a refused opening, when view() is null, so close() has to accept
        // that nothing is open.
        sheet.close();
    }
    ASSERT_TRUE(open());
    EXPECT_EQ(sheet.headDisplayList(),
              (QStringList{QStringLiteral("2CIF(704*288)"), QStringLiteral("20"), QStringLiteral("512K")}));
    EXPECT_EQ(sheet.view()->geometry(), screen.rect());
    EXPECT_TRUE(sheet.view()->isVisible());
}

TEST_F(StreamSheet, SectionsUnfoldIntoTheirChoicesAndAChoiceFoldsItsSection)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(sheet.row(PLLiveStreamSheet::kFrameRateSection, 0), nullptr) << "sections open folded";
    sheet.head(PLLiveStreamSheet::kFrameRateSection)->click();
    EXPECT_TRUE(sheet.sectionUnfolded(PLLiveStreamSheet::kFrameRateSection));
    // The list is cut at the highest rate that fits, which leaves nine entries: row 8 is the last,
    // and asking for row 9 yields null.
    EXPECT_EQ(sheet.frameRateList(), PLStreamDefineLists::allFrameRateList().mid(0, 9)) << "1 to 20";
    QPushButton *twenty = sheet.row(PLLiveStreamSheet::kFrameRateSection, 8);
    ASSERT_NE(twenty, nullptr);
    EXPECT_EQ(twenty->text(), QStringLiteral("20"));
    EXPECT_TRUE(twenty->isChecked());
    EXPECT_EQ(sheet.row(PLLiveStreamSheet::kFrameRateSection, 9), nullptr);

    // The choices build on one another: the 15 picked first is still shown after the bit rate
    // changes, and both stay when the size becomes CIF. Changing their order changes the expected
    // values.
    struct Choice {
        int section;
        int row;
        QStringList shown;
        Stream stream;
    } choices[] = {
        {PLLiveStreamSheet::kFrameRateSection,
         7,
         {QStringLiteral("2CIF(704*288)"), QStringLiteral("15"), QStringLiteral("512K")},
         {704, 288, 15, 512}},
        {PLLiveStreamSheet::kBitRateSection,
         12,
         {QStringLiteral("2CIF(704*288)"), QStringLiteral("15"), QStringLiteral("1024K")},
         {704, 288, 15, 1024}},
        {PLLiveStreamSheet::kResolutionSection,
         0,
         {QStringLiteral("CIF(352*288)"), QStringLiteral("15"), QStringLiteral("1024K")},
         {352, 288, 15, 1024}},
    };
    for (const Choice &c : choices) {
        SCOPED_TRACE(c.section);
        // The frame rate section is already unfolded from the clicks above. A head click toggles,
        // so a second one would fold the section and row() would return null.
        if (!sheet.sectionUnfolded(c.section)) {
            sheet.head(c.section)->click();
        }
        ASSERT_NE(sheet.row(c.section, c.row), nullptr);
        sheet.row(c.section, c.row)->click();
        EXPECT_FALSE(sheet.sectionUnfolded(c.section));
        EXPECT_EQ(sheet.headDisplayList(), c.shown);
        EXPECT_EQ(sheet.stream(), c.stream);
        // Sections are numbered from 1 in the order of headDisplayList(): size, frame rate, bit
        // rate. Hence the minus one.
        EXPECT_TRUE(sheet.head(c.section)->text().contains(c.shown[c.section - 1]));
    }
    // The sections keep their state from one opening to the next.
    sheet.head(PLLiveStreamSheet::kBitRateSection)->click();
    sheet.close();
    ASSERT_TRUE(open());
    EXPECT_TRUE(sheet.sectionUnfolded(PLLiveStreamSheet::kBitRateSection));
    EXPECT_NE(sheet.row(PLLiveStreamSheet::kBitRateSection, 0), nullptr);
}

TEST_F(StreamSheet, ALargerSizeLowersTheFrameRateToTheHighestThatFits)
{
    ASSERT_TRUE(open({352, 288, 6, 512}));
    // D1 at 20 does not fit: 8 is the highest that does; a rate that fits stays.
    sheet.selectRow(PLLiveStreamSheet::kResolutionSection, 2);
    // 720 x 576 is 1620 blocks, and 1620 x 6 = 9720 fits the capacity, so the rate is left alone.
    EXPECT_EQ(sheet.stream(), (Stream{720, 576, 6, 512}));
    sheet.selectRow(PLLiveStreamSheet::kFrameRateSection, 4);
    EXPECT_EQ(sheet.stream().frameRate, 8);
    // The smaller size has to come first: under D1 the list ends at row 4, the 8 just picked, and
    // row 8 with its 20 exists again only after the return to CIF.
    sheet.selectRow(PLLiveStreamSheet::kResolutionSection, 0);
    sheet.selectRow(PLLiveStreamSheet::kFrameRateSection, 8);
    EXPECT_EQ(sheet.stream().frameRate, 20);
    // 1620 x 20 = 32400 is too much, so choosing the size also rewrites the rate to 8 (12960). The
    // head text and the list of choices must follow in the same step.
    sheet.selectRow(PLLiveStreamSheet::kResolutionSection, 2);
    EXPECT_EQ(sheet.stream(), (Stream{720, 576, 8, 512}));
    EXPECT_EQ(sheet.headDisplayList()[1], QStringLiteral("8"));
    EXPECT_EQ(sheet.frameRateList().last(), QStringLiteral("8"));
}

TEST_F(StreamSheet, ConfirmHandsTheValuesOverAndCancelDropsThem)
{
    std::vector<Stream> confirmed;
    // A functor connected without a context object runs directly inside the emitting call, so
    // `confirmed` can be checked right after click().
    QObject::connect(&sheet, &PLLiveStreamSheet::confirmed, [&](const Stream &s) { confirmed.push_back(s); });
    ASSERT_TRUE(open());
    // Row 7 is 15, which differs from the 20 the sheet opened with; otherwise the check after
    // reopening could not tell a dropped choice from a kept one.
    sheet.selectRow(PLLiveStreamSheet::kFrameRateSection, 7);
    sheet.cancelButton()->click();
    EXPECT_EQ(sheet.view(), nullptr);
    EXPECT_TRUE(confirmed.empty());

    ASSERT_TRUE(open());
    EXPECT_EQ(sheet.stream().frameRate, 20) << "a cancelled choice is gone";
    sheet.selectRow(PLLiveStreamSheet::kBitRateSection, 0);
    sheet.okButton()->click();
    EXPECT_EQ(sheet.view(), nullptr);
    EXPECT_EQ(confirmed, (std::vector<Stream>{{704, 288, 20, 128}}));
    // view() is null as soon as the sheet closes, but its buttons may leave the screen only once
    // events are processed, so this polls instead of checking once.
    EXPECT_TRUE(apptest::waitUntil([&] { return screen.findChildren<QPushButton *>().isEmpty(); }, kEventWaitMs))
        << "the closed sheet goes";
}

} // namespace
