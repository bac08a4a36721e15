// The shipped first-check delay: no request reaches the update endpoint
// during the first 15 seconds after start.
#include "src/update_task.h"

namespace tavrin::shell {

const std::chrono::seconds kFirstCheckDelay{15};

}  // namespace tavrin::shell
