// Linked into every GoogleTest program of the tree: a run in which tests skipped and none failed
// ends with one line that CTest reads as "skipped" (SKIP_REGULAR_EXPRESSION in
// cmake/VoldexHelpers.cmake). GoogleTest's own summary lists skips beside failures, so CTest
// matching it would report a failing program as skipped.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SkipNote : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const ::testing::UnitTest &unit) override
    {
        if (unit.Passed() && unit.skipped_test_count() > 0) {
            std::printf("voldex test: %d skipped, none failed\n", unit.skipped_test_count());
            std::fflush(stdout);
        }
    }
};

[[maybe_unused]] const bool kSkipNoteInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipNote);
    return true;
}();

} // namespace
