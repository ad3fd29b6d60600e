#include "WaylandShield.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "WaylandConnection.h"
#include "WaylandLayer.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

// What the covers are, to the compositor's rules for layer surfaces.
constexpr const char* kScope = "lullaway-shield";

} // namespace

std::shared_ptr<Shield> Connection::HoldShield()
{
	std::shared_ptr<Shield> shield = fShield.lock();
	if (!shield) {
		shield = std::make_shared<Shield>(*this);
		fShield = shield;
	}
	return shield;
}

Shield::Shield(Connection& connection)
    : fConnection(connection),
      fFormat(connection.LayerShell() != nullptr ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888)
{
	std::vector<Output> outputs = connection.AllOutputs().List();
	if (outputs.empty())
		_Cover(nullptr); // the compositor's own choice, until outputs say more
	for (const Output& output : outputs)
		_Cover(output.output);
	fWatch = connection.AllOutputs().Watch([this](const Output& output, Outputs::Change change) {
		if (change == Outputs::Change::kAdded)
			_Cover(output.output);
		else if (change == Outputs::Change::kRemoved)
			_Uncover(output.output);
	});
}

Shield::~Shield()
{
	fConnection.AllOutputs().Unwatch(fWatch);
	for (std::unique_ptr<Cover>& cover : fCovers)
		_Drop(*cover);
	if (fPixel != nullptr)
		wl_buffer_destroy(fPixel);
}

void Shield::Hold(const void* owner, wl_output* output, BRect area)
{
	if (output == nullptr)
		output = _MainOutput();
	fHoles[owner] = Hole{output, area};
	for (std::unique_ptr<Cover>& cover : fCovers) {
		if (cover->width > 0 && !cover->closed) {
			_SetInput(*cover);
			wl_surface_commit(cover->surface);
		}
	}
}

void Shield::Release(const void* owner)
{
	if (fHoles.erase(owner) == 0)
		return;
	for (std::unique_ptr<Cover>& cover : fCovers) {
		if (cover->width > 0 && !cover->closed) {
			_SetInput(*cover);
			wl_surface_commit(cover->surface);
		}
	}
}

wl_output* Shield::_MainOutput() const
{
	std::vector<Output> outputs = fConnection.AllOutputs().List();
	return outputs.empty() ? nullptr : outputs.front().output;
}

void Shield::_Cover(wl_output* output)
{
	for (std::unique_ptr<Cover>& cover : fCovers) {
		if (cover->output == output)
			return;
	}
	// Once real outputs are known, the cover of the compositor's choice
	// gives way to theirs.
	if (output != nullptr)
		_Uncover(nullptr);
	auto cover = std::make_unique<Cover>();
	Cover* made = cover.get();
	made->output = output;
	if (fConnection.LayerShell() == nullptr) {
		// The break itself is fullscreen on the main output.
		if (output == nullptr || output == _MainOutput())
			return;
		made->surface = wl_compositor_create_surface(fConnection.Compositor());
		_CoverWithToplevel(*made);
		fCovers.push_back(std::move(cover));
		return;
	}
	made->surface = wl_compositor_create_surface(fConnection.Compositor());
	LayerPlacement placement;
	placement.layer = LayerPlacement::Layer::kOverlay;
	placement.anchor = kAnchorAll; // and a size of 0: the whole output
	placement.exclusiveZone = -1;  // over the panels too
	placement.keyboard = LayerPlacement::Keyboard::kNone;
	made->layer = std::make_unique<LayerSurface>(
	    fConnection, made->surface, output, placement, kScope,
	    [this, made](int32 width, int32 height) { _Configured(*made, width, height); },
	    [made] { made->closed = true; });
	if (fConnection.Viewporter() != nullptr)
		made->viewport = wp_viewporter_get_viewport(fConnection.Viewporter(), made->surface);
	wl_surface_commit(made->surface);
	fCovers.push_back(std::move(cover));
}

void Shield::_CoverWithToplevel(Cover& cover)
{
	static const xdg_surface_listener surfaceListener = {&Shield::_XdgConfigure};
	static const xdg_toplevel_listener toplevelListener = {
	    &Shield::_ToplevelConfigure, [](void*, xdg_toplevel*) {}, nullptr, nullptr};
	cover.xdgSurface = xdg_wm_base_get_xdg_surface(fConnection.WmBase(), cover.surface);
	xdg_surface_add_listener(cover.xdgSurface, &surfaceListener, this);
	cover.toplevel = xdg_surface_get_toplevel(cover.xdgSurface);
	xdg_toplevel_add_listener(cover.toplevel, &toplevelListener, &cover);
	xdg_toplevel_set_app_id(cover.toplevel, "lullaway");
	xdg_toplevel_set_title(cover.toplevel, "Break");
	xdg_toplevel_set_fullscreen(cover.toplevel, cover.output);
	// A buffer of the output's size, not one pixel stretched: a
	// compositor's smooth scaling would blend its edges with nothing.
	wl_surface_commit(cover.surface);
}

void Shield::_ToplevelConfigure(
    void* data, xdg_toplevel* /*toplevel*/, int32 width, int32 height, wl_array* /*states*/)
{
	auto cover = static_cast<Cover*>(data);
	cover->toplevelWidth = width;
	cover->toplevelHeight = height;
}

void Shield::_XdgConfigure(void* data, xdg_surface* surface, uint32 serial)
{
	auto self = static_cast<Shield*>(data);
	xdg_surface_ack_configure(surface, serial);
	for (std::unique_ptr<Cover>& cover : self->fCovers) {
		if (cover->xdgSurface != surface)
			continue;
		// A compositor that leaves the size to us gets the output's.
		int32 width = cover->toplevelWidth;
		int32 height = cover->toplevelHeight;
		if (width <= 0 || height <= 0) {
			if (const Output* output = self->fConnection.AllOutputs().Find(cover->output)) {
				width = output->logicalWidth > 0
				            ? output->logicalWidth
				            : output->width / std::max<int32>(output->scale, 1);
				height = output->logicalHeight > 0
				             ? output->logicalHeight
				             : output->height / std::max<int32>(output->scale, 1);
			}
		}
		self->_Configured(*cover, width, height);
	}
}

void Shield::_Uncover(wl_output* output)
{
	for (auto it = fCovers.begin(); it != fCovers.end();) {
		if ((*it)->output == output) {
			_Drop(**it);
			it = fCovers.erase(it);
		} else {
			++it;
		}
	}
}

void Shield::_Drop(Cover& cover)
{
	cover.layer.reset();
	if (cover.toplevel != nullptr)
		xdg_toplevel_destroy(cover.toplevel);
	if (cover.xdgSurface != nullptr)
		xdg_surface_destroy(cover.xdgSurface);
	if (cover.viewport != nullptr)
		wp_viewport_destroy(cover.viewport);
	wl_surface_destroy(cover.surface);
	if (cover.buffer != nullptr)
		wl_buffer_destroy(cover.buffer);
	cover = Cover();
}

void Shield::_Configured(Cover& cover, int32 width, int32 height)
{
	if (width <= 0 || height <= 0)
		return; // the whole output, and the compositor did not say how large
	const bool resized = width != cover.width || height != cover.height;
	cover.width = width;
	cover.height = height;
	if (cover.viewport != nullptr) {
		// One pixel, stretched over the output.
		if (fPixel == nullptr)
			fPixel = _Buffer(1, 1, fFormat);
		wp_viewport_set_destination(cover.viewport, width, height);
		wl_surface_attach(cover.surface, fPixel, 0, 0);
	} else if (resized || cover.buffer == nullptr) {
		if (cover.buffer != nullptr)
			wl_buffer_destroy(cover.buffer);
		cover.buffer = _Buffer(width, height, fFormat);
		wl_surface_attach(cover.surface, cover.buffer, 0, 0);
	}
	// The buffer's own size: a region reaching past it overflows in some
	// compositors' arithmetic, which then shows nothing new.
	if (cover.viewport != nullptr)
		wl_surface_damage_buffer(cover.surface, 0, 0, 1, 1);
	else
		wl_surface_damage_buffer(cover.surface, 0, 0, width, height);
	_SetInput(cover);
	wl_surface_commit(cover.surface);
}

void Shield::_SetInput(Cover& cover)
{
	// The whole output but the blocking windows on it.
	wl_region* region = wl_compositor_create_region(fConnection.Compositor());
	wl_region_add(region, 0, 0, cover.width, cover.height);
	for (const auto& [owner, hole] : fHoles) {
		if (hole.output != cover.output)
			continue;
		wl_region_subtract(region, static_cast<int32>(hole.area.left),
		    static_cast<int32>(hole.area.top), hole.area.IntegerWidth() + 1,
		    hole.area.IntegerHeight() + 1);
	}
	wl_surface_set_input_region(cover.surface, region);
	wl_region_destroy(region);
}

wl_buffer* Shield::_Buffer(int32 width, int32 height, uint32 format)
{
	// A new file reads as zeros: every pixel transparent (or black, where
	// there is no alpha), nothing to draw.
	const size_t stride = static_cast<size_t>(width) * 4;
	const size_t bytes = stride * static_cast<size_t>(height);
	int fd = memfd_create("lullaway-wl-shield", MFD_CLOEXEC);
	if (fd < 0)
		return nullptr;
	if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
		close(fd);
		return nullptr;
	}
	if (format != WL_SHM_FORMAT_ARGB8888) {
		// Black said outright: a compositor may not take the zeros of a
		// pixel without alpha for black.
		void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		if (pixels != MAP_FAILED) {
			std::fill_n(static_cast<uint32*>(pixels), bytes / 4, 0xff000000u);
			munmap(pixels, bytes);
		}
	}
	wl_shm_pool* pool = wl_shm_create_pool(fConnection.Shm(), fd, static_cast<int32>(bytes));
	wl_buffer* buffer =
	    wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<int32>(stride), format);
	wl_shm_pool_destroy(pool);
	close(fd);
	return buffer;
}

} // namespace platform::wayland
