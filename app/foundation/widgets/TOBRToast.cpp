/*
 * Shows short texts through WToast for a fixed time, with the three public calls sharing one
 * helper that moves to the GUI thread when needed.
 */
#include "foundation/widgets/TOBRToast.h"

#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/WToast.h"

namespace {
void showOnGuiThread(const QString &text)
{
    if (NSObjectThreadExtendsMethod::isMainThread()) {
        WToast::showWithText(text, TOBRToast::kDurationSeconds);
        return;
    }
    // The text is captured by value, as the caller's string may be gone when this runs.
    NSObjectThreadExtendsMethod::postMainThread([text] { WToast::showWithText(text, TOBRToast::kDurationSeconds); });
}
} // namespace

void TOBRToast::showWithText(const QString &text)
{
    showOnGuiThread(text);
}

void TOBRToast::showWarnWithText(const QString &text)
{
    showOnGuiThread(text);
}

void TOBRToast::showErrorWithText(const QString &text)
{
    showOnGuiThread(text);
}
