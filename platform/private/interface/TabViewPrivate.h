// The keys that switch the pages of a window's tab view from anywhere in
// the window, as a person expects of any tabbed dialog: Ctrl+Tab and
// Ctrl+Page Down to the next page, Ctrl+Shift+Tab and Ctrl+Page Up to the
// one before, round from the last to the first.
#pragma once

#include <SupportDefs.h>

class BView;

namespace platform {

// The tab view the focus lies in, else the window's first one (below
// `top`), switches its page for `key` with `modifiers`; false when the key
// is not one of these or there is no tab view to switch. Called on the
// window's thread.
bool SwitchTabsForKey(BView* top, BView* focus, char key, uint32 modifiers);

} // namespace platform
