#include "WaylandShield.h"

#include <sys/mman.h>
#include <unistd.h>

#include "WaylandConnection.h"
#include "WaylandLayer.h"
#include "viewporter-client-protocol.h"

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

Shield::Shield(Connection& connection) : fConnection(connection)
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
		// One transparent pixel, stretched over the output.
		if (fPixel == nullptr)
			fPixel = _TransparentBuffer(1, 1);
		wp_viewport_set_destination(cover.viewport, width, height);
		wl_surface_attach(cover.surface, fPixel, 0, 0);
	} else if (resized || cover.buffer == nullptr) {
		if (cover.buffer != nullptr)
			wl_buffer_destroy(cover.buffer);
		cover.buffer = _TransparentBuffer(width, height);
		wl_surface_attach(cover.surface, cover.buffer, 0, 0);
	}
	wl_surface_damage_buffer(cover.surface, 0, 0, INT32_MAX, INT32_MAX);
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

wl_buffer* Shield::_TransparentBuffer(int32 width, int32 height)
{
	// A new file reads as zeros: every pixel transparent, nothing to draw.
	const size_t stride = static_cast<size_t>(width) * 4;
	const size_t bytes = stride * static_cast<size_t>(height);
	int fd = memfd_create("lullaway-wl-shield", MFD_CLOEXEC);
	if (fd < 0)
		return nullptr;
	if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
		close(fd);
		return nullptr;
	}
	wl_shm_pool* pool = wl_shm_create_pool(fConnection.Shm(), fd, static_cast<int32>(bytes));
	wl_buffer* buffer = wl_shm_pool_create_buffer(
	    pool, 0, width, height, static_cast<int32>(stride), WL_SHM_FORMAT_ARGB8888);
	wl_shm_pool_destroy(pool);
	close(fd);
	return buffer;
}

} // namespace platform::wayland
