// The live screen's stream-type strip on its own: three types with the user-defined one or two
// types alone, and clicks that ask for a type while the marks stay the owner's.
#include "live/screens/PLLiveStreamStrip.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

class StreamStrip : public ::testing::Test {
protected:
    StreamStrip()
    {
        screen.resize(390, 844);
        strip.view()->setGeometry(0, 704, 390, 70);
        strip.view()->show();
        screen.show();
        QObject::connect(&strip, &PLLiveStreamStrip::typeClicked, [this](int type) { asked.push_back(type); });
        QObject::connect(&strip, &PLLiveStreamStrip::userDefinedClicked,
                         [this] { asked.push_back(PLLiveStreamStrip::kUserDefined); });
    }
    std::vector<bool> shown() const
    {
        std::vector<bool> visible;
        for (int type = 1; type <= PLLiveStreamStrip::kUserDefined; ++type) {
            visible.push_back(strip.typeButton(type)->isVisible());
        }
        return visible;
    }

    QWidget screen;
    PLLiveStreamStrip strip{&screen};
    std::vector<int> asked;
};

TEST_F(StreamStrip, ThreeTypesWithTheUserDefinedOneOrTwoTypesAlone)
{
    strip.arrange(true, 320, 40);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(strip.typeButton(1)->geometry(), QRect(0, 0, 100, 70));
    EXPECT_EQ(strip.typeButton(3)->geometry(), QRect(200, 0, 100, 70));
    EXPECT_EQ(strip.typeButton(PLLiveStreamStrip::kUserDefined)->geometry(), QRect(280, 15, 40, 40));

    strip.arrange(false, 320, 25);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(strip.typeButton(1)->geometry(), QRect(0, 0, 160, 70));
    EXPECT_EQ(strip.typeButton(2)->geometry(), QRect(160, 0, 160, 70));

    // A channel with a third stream after one without: every type is back.
    strip.arrange(true, 320, 40);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(StreamStrip, AClickAsksForItsTypeAndTheMarksStayTheOwners)
{
    strip.arrange(true, 390, 40);
    strip.mark(1);
    strip.typeButton(2)->click();
    strip.typeButton(PLLiveStreamStrip::kUserDefined)->click();
    strip.typeButton(1)->click();
    EXPECT_EQ(asked, (std::vector<int>{2, PLLiveStreamStrip::kUserDefined, 1}));
    const auto marked = [&] {
        std::vector<int> types;
        for (int type = 1; type <= PLLiveStreamStrip::kUserDefined; ++type) {
            if (strip.typeButton(type)->isChecked()) {
                types.push_back(type);
            }
        }
        return types;
    };
    EXPECT_EQ(marked(), std::vector<int>{1}) << "clicks leave the marks as they were";
    strip.mark(3);
    EXPECT_EQ(marked(), std::vector<int>{3});
    strip.mark(0);
    EXPECT_TRUE(marked().empty());

    // A stream that cannot be clear: its button is not offered.
    strip.setClearOffered(false);
    strip.typeButton(1)->click();
    EXPECT_EQ(asked.size(), 3U);
    strip.setClearOffered(true);
    EXPECT_TRUE(strip.typeButton(1)->isEnabled());
}

} // namespace
