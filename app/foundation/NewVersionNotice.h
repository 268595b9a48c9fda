#pragma once
// The notice of a newer version of the application: the live screen asks for it once, on its first
// load; the program installs what it shows (its version check's alert when the store has a newer
// version). Until one is installed, nothing is shown. GUI thread only.

#include <functional>

class QWidget;

namespace NewVersionNotice {
using Show = std::function<void(QWidget *parent)>;
// Null removes it.
void install(Show show);
void showIfAny(QWidget *parent);
} // namespace NewVersionNotice
