/*
 * Keeps one process-wide callback and runs it with the given parent, doing nothing while the
 * callback is empty.
 */
#include "foundation/NewVersionNotice.h"

#include <utility>

namespace {
NewVersionNotice::Show &installedNotice()
{
    static NewVersionNotice::Show show;
    return show;
}
} // namespace

void NewVersionNotice::install(Show show)
{
    installedNotice() = std::move(show);
}

void NewVersionNotice::showIfAny(QWidget *parent)
{
    if (installedNotice()) {
        installedNotice()(parent);
    }
}
