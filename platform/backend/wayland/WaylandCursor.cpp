#include "WaylandCursor.h"

#include <wayland-cursor.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <interface/DisplayScale.h>

namespace platform::wayland {

namespace {

// The arrow's names: the freedesktop one, then the X core font's.
constexpr const char* kArrowNames[] = {"default", "left_ptr"};

} // namespace

Cursor::Cursor(wl_compositor* compositor, wl_shm* shm) : fCompositor(compositor), fShm(shm) {}

Cursor::~Cursor()
{
	for (auto& [scale, theme] : fThemes) {
		if (theme != nullptr)
			wl_cursor_theme_destroy(theme);
	}
	if (fSurface != nullptr)
		wl_surface_destroy(fSurface);
}

int32 Cursor::SizeFromEnvironment()
{
	const char* asked = getenv("XCURSOR_SIZE");
	if (asked == nullptr || asked[0] == '\0')
		return kDefaultSize;
	char* end = nullptr;
	const long size = strtol(asked, &end, 10);
	if (*end != '\0' || size < 1 || size > kMaxSize)
		return kDefaultSize;
	return static_cast<int32>(size);
}

wl_cursor_theme* Cursor::_Theme(int32 scale)
{
	auto found = fThemes.find(scale);
	if (found != fThemes.end())
		return found->second;
	const char* name = getenv("XCURSOR_THEME");
	if (name != nullptr && name[0] == '\0')
		name = nullptr;
	// A theme that cannot be read gives libwayland-cursor's own arrows.
	wl_cursor_theme* theme = wl_cursor_theme_load(name, SizeFromEnvironment() * scale, fShm);
	if (theme == nullptr)
		fprintf(stderr, "no cursor theme could be loaded; the pointer keeps its image\n");
	fThemes[scale] = theme;
	return theme;
}

wl_cursor_image* Cursor::_Arrow(int32 scale)
{
	wl_cursor_theme* theme = _Theme(scale);
	if (theme == nullptr)
		return nullptr;
	for (const char* name : kArrowNames) {
		wl_cursor* arrow = wl_cursor_theme_get_cursor(theme, name);
		// An arrow does not move: its first image is the whole of it.
		if (arrow != nullptr && arrow->image_count > 0)
			return arrow->images[0];
	}
	return nullptr;
}

void Cursor::Follow(int32 scale)
{
	if (fShownOn != nullptr && scale != fScale)
		Show(fShownOn, fSerial, scale);
}

bool Cursor::Show(wl_pointer* pointer, uint32 serial, int32 scale)
{
	fShownOn = pointer;
	fSerial = serial;
	fScale = scale;
	scale = std::clamp<int32>(scale, 1, kMaxScale);
	wl_cursor_image* image = _Arrow(scale);
	// A buffer of scale N must be a whole number of units across; a theme
	// that lacks the size asked for may give one that is not, and then the
	// arrow of scale 1 shows instead.
	if (image != nullptr && (image->width % scale != 0 || image->height % scale != 0))
		image = nullptr;
	if (image == nullptr && scale > 1) {
		scale = 1;
		image = _Arrow(1);
	}
	wl_buffer* buffer = image != nullptr ? wl_cursor_image_get_buffer(image) : nullptr;
	if (buffer == nullptr)
		return false;
	if (fSurface == nullptr)
		fSurface = wl_compositor_create_surface(fCompositor);
	if (fSurface == nullptr)
		return false;
	// The image is drawn at the device size; the hot spot is in units.
	wl_surface_set_buffer_scale(fSurface, scale);
	wl_surface_attach(fSurface, buffer, 0, 0);
	wl_surface_damage(fSurface, 0, 0, INT32_MAX, INT32_MAX);
	wl_surface_commit(fSurface);
	wl_pointer_set_cursor(pointer, serial, fSurface, static_cast<int32>(image->hotspot_x) / scale,
	    static_cast<int32>(image->hotspot_y) / scale);
	return true;
}

} // namespace platform::wayland
