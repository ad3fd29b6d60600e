// What keeps every other client from the pointer while a window that blocks
// the whole desktop shows (a break that blocks input, an alert for the
// whole desktop): on every output, a transparent layer surface on the
// overlay layer as large as the output, over the panels too, which takes
// the clicks and the wheel and gives them to no one. The blocking window
// itself takes every key (exclusive keyboard), so nothing reaches another
// client until it goes.
//
// The blocking windows are holes in the covers' input, so their own clicks
// reach them whichever way the compositor stacks surfaces of one layer;
// the covers draw nothing, so they never hide them either. Outputs that
// come while the shield is up get a cover of their own, and the cover of
// an output that goes goes with it.
//
// Where the compositor has no layer shell, the break is fullscreen on the
// main output (WaylandFeel.h) and every other output gets a fullscreen
// toplevel in black instead, which takes the clicks there as long as the
// compositor keeps it in front.
//
// The surfaces of the program that block hold the connection's shield
// (Connection::HoldShield()) while they show; it goes with the last of
// them. Loop thread only.
#pragma once

#include <wayland-client.h>

#include <map>
#include <memory>
#include <vector>

#include <Rect.h>
#include <SupportDefs.h>

struct wp_viewport;
struct xdg_surface;
struct xdg_toplevel;

namespace platform::wayland {

class Connection;
class LayerSurface;

class Shield {
public:
	explicit Shield(Connection& connection);
	~Shield();

	Shield(const Shield&) = delete;
	Shield& operator=(const Shield&) = delete;

	// The blocking window `owner` shows on `output` (null: the main one)
	// over `area` (the output's units, from its top-left corner), or has
	// moved there; Release() when it goes.
	void Hold(const void* owner, wl_output* output, BRect area);
	void Release(const void* owner);

	// How many outputs are covered now (for tests).
	size_t Covers() const { return fCovers.size(); }

private:
	struct Cover {
		wl_output* output = nullptr;
		wl_surface* surface = nullptr;
		std::unique_ptr<LayerSurface> layer;
		xdg_surface* xdgSurface = nullptr; // without the layer shell
		xdg_toplevel* toplevel = nullptr;
		int32 toplevelWidth = 0; // as the last toplevel configure said
		int32 toplevelHeight = 0;
		wp_viewport* viewport = nullptr;
		wl_buffer* buffer = nullptr; // its own, without a viewport
		int32 width = 0;
		int32 height = 0;
		bool closed = false;
	};
	struct Hole {
		wl_output* output = nullptr;
		BRect area;
	};

	void _Cover(wl_output* output);
	void _CoverWithToplevel(Cover& cover);
	static void _ToplevelConfigure(
	    void* data, xdg_toplevel* toplevel, int32 width, int32 height, wl_array* states);
	static void _XdgConfigure(void* data, xdg_surface* surface, uint32 serial);
	void _Uncover(wl_output* output);
	static void _Drop(Cover& cover);
	void _Configured(Cover& cover, int32 width, int32 height);
	void _SetInput(Cover& cover);
	wl_output* _MainOutput() const;
	wl_buffer* _Buffer(int32 width, int32 height, uint32 format);

	Connection& fConnection;
	std::vector<std::unique_ptr<Cover>> fCovers;
	std::map<const void*, Hole> fHoles;
	wl_buffer* fPixel = nullptr; // 1 x 1, stretched by the viewports
	uint32 fFormat = 0;          // see-through on a layer, black in a toplevel
	uint64 fWatch = 0;
};

} // namespace platform::wayland
