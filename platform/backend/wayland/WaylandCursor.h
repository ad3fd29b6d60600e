// The pointer's image over our windows: the arrow of the user's cursor
// theme, as an X window that sets no cursor of its own shows the desktop's.
//
// The theme is XCURSOR_THEME (else the default one) at XCURSOR_SIZE units
// (else 24), loaded once for each scale a surface under the pointer has, so
// that the arrow is as large on an output of scale 2 as on one of scale 1
// and sharp on both. Wayland leaves a surface's cursor to its client, who
// sets it with the serial of each enter. The compositor's own shapes
// (wp_cursor_shape_v1) are newer than the wayland-protocols of Debian 12,
// so the theme's images are used on every compositor. Loop thread only.
#pragma once

#include <wayland-client.h>

#include <map>

#include <SupportDefs.h>

struct wl_cursor_image;
struct wl_cursor_theme;

namespace platform::wayland {

class Cursor {
public:
	static constexpr int32 kDefaultSize = 24;
	// A size beyond this is taken for a mistake, and the default is used.
	static constexpr int32 kMaxSize = 256;

	Cursor(wl_compositor* compositor, wl_shm* shm);
	~Cursor();
	Cursor(const Cursor&) = delete;
	Cursor& operator=(const Cursor&) = delete;

	// Shows the arrow on `pointer`, which entered a surface of `scale`
	// device pixels a unit with `serial`. False when no theme has one.
	bool Show(wl_pointer* pointer, uint32 serial, int32 scale);
	// The surface under the pointer is now of `scale` (its output's scale
	// changed while the pointer stayed): the arrow is shown anew for it.
	void Follow(int32 scale);
	// The pointer left our surfaces, or went: until the next Show(),
	// nothing is shown anew.
	void Forget() { fShownOn = nullptr; }

	// XCURSOR_SIZE as a size, else the default.
	static int32 SizeFromEnvironment();

private:
	wl_cursor_theme* _Theme(int32 scale);
	wl_cursor_image* _Arrow(int32 scale);

	wl_compositor* fCompositor;
	wl_shm* fShm;
	wl_surface* fSurface = nullptr;
	// What the latest Show() was for.
	wl_pointer* fShownOn = nullptr;
	uint32 fSerial = 0;
	int32 fScale = 0;
	std::map<int32, wl_cursor_theme*> fThemes; // by scale, at most kMaxScale
};

} // namespace platform::wayland
