// Digital zoom of the player views: the window a zoom shows, the stored (flipped) coordinates, and
// pinch and pan sequences on a 300 x 200 view.
#include "media/PLZoomMath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using PLZoomMath::ZoomPanState;
using PLZoomMath::ZoomRequest;

constexpr float k1_6 = 1.0f / 6;
constexpr float k1_3 = 1.0f / 3;
constexpr float k2_3 = 2.0f / 3;
constexpr float k5_6 = 5.0f / 6;

void ExpectCoords(const PLTexCoords &got, const PLTexCoords &want)
{
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], 1e-6) << "value " << i;
    }
}

// The coordinates a view stores for scaleWithScaleRatio(r, x, y).
PLTexCoords Stored(float r, float x, float y)
{
    return r <= 1 ? PLZoomMath::kDefaultCoords : PLZoomMath::flipT(PLZoomMath::zoomWindow(r, x, y));
}

struct ScaleCase {
    const char *name;
    float ratio, x, y;
    // The window shown: s from left to right, t from top (first row) to bottom.
    float sLeft, sRight, tTop, tBottom;
};

class ZoomWindow : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ZoomWindow, ShowsTheWindowAroundThePointInsideThePicture)
{
    const ScaleCase &c = GetParam();
    // Corners top-left, top-right, bottom-left, bottom-right.
    ExpectCoords(Stored(c.ratio, c.x, c.y),
                 {c.sLeft, c.tTop, c.sRight, c.tTop, c.sLeft, c.tBottom, c.sRight, c.tBottom});
}

const ScaleCase kScaleCases[] = {
    {"MiddleTwoThirds", 1.5f, 0.5f, 0.5f, k1_6, k5_6, k1_6, k5_6},
    {"NearTheRightEdgeMovesInward", 1.5f, 0.9f, 0.5f, k1_3, 1, k1_6, k5_6},
    {"NearTheLeftEdgeMovesInward", 1.5f, 0.1f, 0.5f, 0, k2_3, k1_6, k5_6},
    {"NearTheTopEdge", 1.5f, 0.5f, 0.9f, k1_6, k5_6, 0, k2_3},
    {"NearTheBottomEdge", 1.5f, 0.5f, 0.1f, k1_6, k5_6, k1_3, 1},
    {"MiddleThird", 3.0f, 0.5f, 0.5f, k1_3, k2_3, k1_3, k2_3},
    {"RatioOneShowsTheWholePicture", 1.0f, 0.3f, 0.7f, 0, 1, 0, 1},
    {"RatioBelowOneShowsTheWholePicture", 0.5f, 0.3f, 0.7f, 0, 1, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(PLZoomMath, ZoomWindow, ::testing::ValuesIn(kScaleCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ZoomWindow, SetPositionStoresEveryTFlipped)
{
    ExpectCoords(PLZoomMath::flipT({0, 0, 1, 0, 0, 1, 1, 1}), {0, 1, 1, 1, 0, 0, 1, 0});
}

// ---------------------------------------------------------------------------------------------
// Pinch and pan sequences.

struct Step {
    enum Kind {
        Pinch,
        PanBegin,
        PanMove
    } kind;
    double scale; // Pinch: the gesture's scale
    QPointF at;   // PanBegin, PanMove: the pointer
    std::optional<ZoomRequest> request;
};

struct GestureCase {
    const char *name;
    std::vector<Step> steps;
    float recordScale;
    QPointF center;
};

Step Pinch(double scale, std::optional<ZoomRequest> r)
{
    return {Step::Pinch, scale, {}, r};
}
Step Begin(double x, double y)
{
    return {Step::PanBegin, 0, {x, y}, std::nullopt};
}
Step Move(double x, double y, std::optional<ZoomRequest> r)
{
    return {Step::PanMove, 0, {x, y}, r};
}

const QSizeF kView(300, 200); // magnified 1.5 times: 450 x 300
constexpr ZoomRequest kMiddle{1.5f, 0.5f, 0.5f};
constexpr ZoomRequest kWhole{1.0f, 0.5f, 0.5f};

class ZoomGestures : public ::testing::TestWithParam<GestureCase> {};

TEST_P(ZoomGestures, MoveTheWindowAsThePointerMoves)
{
    const GestureCase &c = GetParam();
    ZoomPanState state;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step &s = c.steps[i];
        std::optional<ZoomRequest> got;
        switch (s.kind) {
        case Step::Pinch:
            got = state.pinchChanged(s.scale, kView);
            break;
        case Step::PanBegin:
            state.panBegan(s.at);
            break;
        case Step::PanMove:
            got = state.panMoved(s.at, kView);
            break;
        }
        ASSERT_EQ(got.has_value(), s.request.has_value());
        if (got) {
            EXPECT_FLOAT_EQ(got->ratio, s.request->ratio);
            EXPECT_NEAR(got->x, s.request->x, 1e-6);
            EXPECT_NEAR(got->y, s.request->y, 1e-6);
        }
    }
    EXPECT_FLOAT_EQ(state.recordScale(), c.recordScale);
    EXPECT_EQ(state.recordCenterPoint(), c.center);
}

const GestureCase kGestureCases[] = {
    {"PanOnAViewNeverPinchedDoesNothing", {Begin(10, 10), Move(60, 40, std::nullopt)}, 0, {0, 0}},
    {"OpeningPinchShowsTheMiddleTwoThirds", {Pinch(1.3, kMiddle)}, 1.5f, {225, 150}},
    {"ClosingPinchShowsTheWholePicture", {Pinch(1.3, kMiddle), Pinch(0.7, kWhole)}, 1.0f, {150, 100}},
    {"PinchOfExactlyOneKeepsTheZoom", {Pinch(1.3, kMiddle), Pinch(1.0, std::nullopt)}, 1.5f, {225, 150}},
    {"PanAfterAClosingPinchDoesNothing",
     {Pinch(1.3, kMiddle), Pinch(0.7, kWhole), Begin(0, 0), Move(30, 0, std::nullopt)},
     1.0f,
     {150, 100}},
    // The first step of a drag starts from the window the pinch shows (no jump).
    {"DragStartsFromTheWindowShown",
     {Pinch(1.3, kMiddle), Begin(100, 100), Move(101, 100, ZoomRequest{1.5f, 1 - 226.0f / 450, 0.5f})},
     1.5f,
     {226, 150}},
    // Each event moves the window by the pointer's step since the previous event.
    {"DragMovesByEachStep",
     {Pinch(1.3, kMiddle), Begin(100, 100), Move(110, 100, ZoomRequest{1.5f, 1 - 235.0f / 450, 0.5f}),
      Move(120, 100, ZoomRequest{1.5f, 1 - 245.0f / 450, 0.5f}),
      Move(120, 100, ZoomRequest{1.5f, 1 - 245.0f / 450, 0.5f})},
     1.5f,
     {245, 150}},
    // Dragging right moves the window toward the picture's left edge and stops there.
    {"DragRightStopsAtTheLeftEdge",
     {Pinch(1.3, kMiddle), Begin(0, 50), Move(60, 50, ZoomRequest{1.5f, 1 - 285.0f / 450, 0.5f}),
      Move(400, 50, ZoomRequest{1.5f, k1_3, 0.5f}), Move(500, 50, ZoomRequest{1.5f, k1_3, 0.5f})},
     1.5f,
     {300, 150}},
    {"DragLeftStopsAtTheRightEdge",
     {Pinch(1.3, kMiddle), Begin(290, 50), Move(0, 50, ZoomRequest{1.5f, k2_3, 0.5f})},
     1.5f,
     {150, 150}},
    // Dragging down shows more of the picture's top: the window's centre rises from the bottom edge.
    {"DragDownStopsAtTheTopEdge",
     {Pinch(1.3, kMiddle), Begin(50, 0), Move(50, 20, ZoomRequest{1.5f, 0.5f, 170.0f / 300}),
      Move(50, 190, ZoomRequest{1.5f, 0.5f, k2_3})},
     1.5f,
     {225, 200}},
    {"NewPinchCentresTheWindowAgain",
     {Pinch(1.3, kMiddle), Begin(0, 0), Move(40, 30, ZoomRequest{1.5f, 1 - 265.0f / 450, 180.0f / 300}),
      Pinch(1.6, kMiddle)},
     1.5f,
     {225, 150}},
};

INSTANTIATE_TEST_SUITE_P(PLZoomMath, ZoomGestures, ::testing::ValuesIn(kGestureCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
