// How much of a Windows installer's interface shows while it runs: the
// updater's `installMode` setting, carried unchanged to the installer's
// command line.
#pragma once

namespace tavrin::updater::install {

enum class InstallMode { kBasicUi, kQuiet, kPassive };

}  // namespace tavrin::updater::install
