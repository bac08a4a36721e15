// The first-check delay of tavrin-desktop-fastcheck, a test-only build of
// the shell: the build setting TAVRIN_FASTCHECK_FIRST_DELAY (seconds) lets
// the update-flow tests start a cycle without waiting out the real delay.
#include "src/update_task.h"

namespace tavrin::shell {

const std::chrono::seconds kFirstCheckDelay{TAVRIN_FASTCHECK_FIRST_DELAY};

}  // namespace tavrin::shell
