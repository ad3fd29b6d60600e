// A program's icon in its own window, where no panel shows it (no
// StatusNotifierItem watcher, and no XEmbed tray on Wayland): a layer
// surface in the top right corner of the output, on the top layer above the
// windows, that never takes the keyboard. A compositor without the layer
// shell shows it as a small toplevel instead. Its menus are popups of that
// surface (WaylandPopup.h).
#pragma once

#include <Rect.h>
#include <SupportDefs.h>

#include "WaylandLayer.h"

namespace platform::wayland {

// The icon's window of frame `frame` (device pixels) at `scale` device
// pixels per unit.
LayerPlacement StatusIconLayer(BRect frame, int32 scale);

} // namespace platform::wayland
