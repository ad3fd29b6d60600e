// Test substitute for a timer service that cannot take more runners.
#pragma once

#include <SupportDefs.h>

namespace platform {

// The next `count` message runners fail to start: their InitCheck() reports
// B_NO_MEMORY and they post nothing. Reset when a virtual clock is installed.
void FailNextRunners(int32 count);

} // namespace platform
