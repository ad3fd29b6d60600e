// The message be_app gets when the display its windows were on goes away
// under the process (the X server ended, the connection broke). BApplication
// answers it as it answers B_QUIT_REQUESTED; a program that can go on
// without a display handles it in its MessageReceived() instead.
#pragma once

#include <SupportDefs.h>

namespace platform {

constexpr uint32 kDisplayLost = '_DLS';

} // namespace platform
