// Creation refusals the test asks for (test command "fail_creation"): the
// next environments or controllers are refused through their completion
// handlers with a result the real runtime gives while a browser process of
// the same user data folder is still ending or runs with other options.
// UI thread only.
#pragma once

#include <windows.h>

namespace fake_webview2 {

enum class CreationStep { kEnvironment, kController };

// The next `times` creations of `step` are refused with `result`; a
// negative `times` refuses every one from now on, 0 none.
void refuse_creation(CreationStep step, int times, HRESULT result);

// The refusal due for this creation of `step` (counted), or S_OK.
HRESULT take_creation_refusal(CreationStep step);

}  // namespace fake_webview2
