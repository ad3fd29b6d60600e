// The 32 x 32 icons of the alert kinds, in the classic look: a shape with
// a dark outline, shading from a light upper left to a darker lower right,
// a shine, a soft shadow to the lower right, and the kind's mark.
//
//   B_INFO_ALERT      a blue speech bubble with a lower-case "i"
//   B_IDEA_ALERT      a light bulb
//   B_WARNING_ALERT   a yellow triangle with "!"
//   B_STOP_ALERT      a red octagon with "!"
//
// Drawn here from shapes (anti-aliased by sampling each pixel 16 times), so
// that nothing is copied and any kind can be made again at another size.
#pragma once

#include <vector>

#include <SupportDefs.h>

namespace platform {

constexpr int32 kAlertIconSize = 32;

// The icon of an alert type (alert_type's values) as rows of straight-alpha
// 0xAARRGGBB pixels, kAlertIconSize times `scale` a side (1 ... 4: drawn
// again at that size for a dense display, not blown up); empty for
// B_EMPTY_ALERT and values that are no kind.
std::vector<uint32> AlertIconPixels(int32 type, int32 scale = 1);

} // namespace platform
