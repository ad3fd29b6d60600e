#include "WaylandWindow.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <OS.h>

#include <interface/Canvas.h>

#include "WaylandConnection.h"
#include "WaylandLayer.h"
#include "WaylandPopup.h"
#include "WaylandShield.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

// Every window of the program is one application to the compositor (its
// icon, its grouping), as the .desktop file names it.
constexpr const char* kAppId = "lullaway";

// How often a layer surface that the compositor closed is made again while
// the window shows (an output that went, say), before the window stays off.
constexpr int32 kMaxLayerRemakes = 3;

} // namespace

// #pragma mark - Surface, on the loop's thread

Surface::Surface(Connection& connection, const NativeWindowSpec& spec, std::shared_ptr<Frame> frame)
    : fConnection(connection), fSpec(spec), fFrame(std::move(frame)), fFeel(connection),
      fScale(connection.AllOutputs(),
          [this](int32 scale) {
	          BMessage message(kScaleChanged);
	          message.AddInt32("scale", scale);
	          Post(message);
          }),
      fShownScale(std::max<int32>(spec.scale, 1))
{
}

Surface::~Surface()
{
	Unmap();
	for (Buffer& buffer : fBuffers)
		_DropBuffer(&buffer);
}

void Surface::Map()
{
	if (fSurface != nullptr)
		return;
	fSurface = wl_compositor_create_surface(fConnection.Compositor());
	// The canvas is drawn at the scale of the outputs the window is on, in
	// device pixels: the compositor shows it at that density, not enlarged.
	fScale.Attach(fSurface, _FrameScale(), fConnection.ScaleFactor(), fConnection.FractionalScale(),
	    fConnection.Viewporter());
	// A menu is a pop-up of the window it was opened from, where that
	// shows; a window that stays in front of every window is a layer
	// surface where the compositor has layers; every other window a
	// toplevel.
	if (!_MapPopup() && !_MapLayer())
		_MapToplevel();
	_ApplySize();
	fConfigured = false;
	fAttached = false;
	fFirstFrame = true;
	fDirty = true; // the latest frame, once configured
	fConnection.AddSurface(fSurface, shared_from_this());
	// The first commit carries no buffer: the compositor answers it with
	// the configure that lets the window show.
	wl_surface_commit(fSurface);
}

void Surface::_MapToplevel()
{
	static const xdg_surface_listener surfaceListener = {&Surface::_Configure};
	static const xdg_toplevel_listener toplevelListener = {
	    &Surface::_ToplevelConfigure, &Surface::_Close, nullptr, nullptr};
	fXdgSurface = xdg_wm_base_get_xdg_surface(fConnection.WmBase(), fSurface);
	xdg_surface_add_listener(fXdgSurface, &surfaceListener, this);
	fToplevel = xdg_surface_get_toplevel(fXdgSurface);
	xdg_toplevel_add_listener(fToplevel, &toplevelListener, this);
	xdg_toplevel_set_app_id(fToplevel, kAppId);
	fDecoration.Attach(fConnection.DecorationManager(), fToplevel, Decoration::Titled(fSpec));
	fFeel.Attach(fSurface, fToplevel, fSpec);
	SetTitle(fSpec.title);
}

void Surface::Unmap()
{
	if (fSurface == nullptr)
		return;
	fConnection.RemoveSurface(fSurface);
	if (fFrameCallback != nullptr)
		wl_callback_destroy(fFrameCallback);
	fFrameCallback = nullptr;
	// Role objects go before their surface, popups before their parent.
	_UnmapPopup();
	fDecoration.Detach();
	fFeel.Detach();
	fScale.Detach();
	if (fShield)
		fShield->Release(this);
	fShield.reset();
	fLayer.reset();
	if (fToplevel != nullptr)
		xdg_toplevel_destroy(fToplevel);
	if (fXdgSurface != nullptr)
		xdg_surface_destroy(fXdgSurface);
	wl_surface_destroy(fSurface);
	fToplevel = nullptr;
	fXdgSurface = nullptr;
	fSurface = nullptr;
	fConfigured = false;
	fFrameShown = false;
	fShapeWidth = 0;
	fShapeHeight = 0;
	fAttached = false;
}

void Surface::SetOpener(std::weak_ptr<Surface> opener, BPoint where)
{
	fOpener = std::move(opener);
	fOpenedAt = where;
}

bool Surface::_MapLayer()
{
	if (fConnection.LayerShell() == nullptr)
		return false;
	std::optional<LayerPlacement> placement = _LayerPlacement();
	if (!placement)
		return false;
	// On the main output, where its frame was worked out; a window that
	// blocks the desktop puts up the shield first, beneath it.
	std::vector<Output> outputs = fConnection.AllOutputs().List();
	fLayerOutput = outputs.empty() ? nullptr : outputs.front().output;
	_HoldShield(*placement);
	fFeel.AttachLayer(fSurface, fSpec);
	std::weak_ptr<Surface> weak = weak_from_this();
	fLayer = std::make_unique<LayerSurface>(
	    fConnection, fSurface, fLayerOutput, *placement, kAppId,
	    [this](int32, int32) { _Configured(); },
	    [this, weak] {
		    // The role goes after its own call.
		    fConnection.Post([weak] {
			    if (std::shared_ptr<Surface> self = weak.lock())
				    self->_LayerClosed();
		    });
	    });
	return true;
}

void Surface::_HoldShield(const LayerPlacement& placement)
{
	if (placement.keyboard != LayerPlacement::Keyboard::kExclusive) {
		if (fShield)
			fShield->Release(this);
		fShield.reset();
		return;
	}
	if (!fShield)
		fShield = fConnection.HoldShield();
	fShield->Hold(this, fLayerOutput,
	    BRect(placement.marginLeft, placement.marginTop, placement.marginLeft + placement.width - 1,
	        placement.marginTop + placement.height - 1));
}

void Surface::_LayerClosed()
{
	if (fLayer == nullptr || !fLayer->Closed())
		return; // hidden meanwhile, or made again
	Unmap();
	// Made again on the output the compositor chooses now, a few times:
	// a break window does not vanish while the break runs.
	if (fLayerRemakes >= kMaxLayerRemakes) {
		fprintf(stderr, "the Wayland compositor closed the window \"%s\" for good\n",
		    fSpec.title.String());
		return;
	}
	fLayerRemakes++;
	Map();
}

void Surface::SetSpec(const NativeWindowSpec& spec)
{
	fSpec = spec;
	if (fSurface == nullptr)
		return;
	// A window whose feel now wants the other role is made again in it;
	// a layer surface follows its frame.
	std::optional<LayerPlacement> placement;
	if (fConnection.LayerShell() != nullptr)
		placement = _LayerPlacement();
	if (placement.has_value() != (fLayer != nullptr) ||
	    (placement && placement->layer != fLayer->Placement().layer)) {
		Unmap();
		Map();
		return;
	}
	if (!placement || !fLayer->Place(*placement))
		return;
	_HoldShield(*placement);
	if (fConfigured && fFrameCallback == nullptr)
		wl_surface_commit(fSurface);
}

void Surface::SetTitle(const BString& title)
{
	fSpec.title = title;
	if (fToplevel == nullptr)
		return;
	xdg_toplevel_set_title(fToplevel, title.String());
	if (_Framed()) {
		// The title is drawn on the window's own tab.
		fDirty = true;
		_TryCommit();
		return;
	}
	// Some compositors take the title with the surface's next state: a
	// window that does not redraw still shows its new name.
	if (fConfigured && fFrameCallback == nullptr)
		wl_surface_commit(fSurface);
}

int32 Surface::_FrameScale() const
{
	std::lock_guard<std::mutex> lock(fFrame->lock);
	return fFrame->width > 0 ? std::max<int32>(fFrame->scale, 1) : fShownScale;
}

void Surface::_ApplySize()
{
	// A window that the user may not resize keeps its size on a tiling
	// compositor too: one size for both bounds makes it float there.
	if (fToplevel == nullptr || (fSpec.flags & B_NOT_RESIZABLE) == 0)
		return;
	std::lock_guard<std::mutex> lock(fFrame->lock);
	if (fFrame->width <= 0 || fFrame->height <= 0)
		return;
	// The compositor's sizes are the surface's, in units, with the frame.
	const int32 scale = std::max<int32>(fFrame->scale, 1);
	int32 width = fFrame->width;
	int32 height = fFrame->height;
	_AddFrame(&width, &height, scale);
	width /= scale;
	height /= scale;
	if (width == fSizeWidth && height == fSizeHeight)
		return;
	fSizeWidth = width;
	fSizeHeight = height;
	xdg_toplevel_set_min_size(fToplevel, fSizeWidth, fSizeHeight);
	xdg_toplevel_set_max_size(fToplevel, fSizeWidth, fSizeHeight);
}

void Surface::Commit()
{
	{
		std::lock_guard<std::mutex> lock(fFrame->lock);
		fFrame->posted = false;
	}
	fDirty = true;
	_TryCommit();
}

void Surface::_TryCommit()
{
	// Shown once configured, and one frame at a time: the next waits for
	// the compositor's frame callback and then takes the latest pixels.
	if (!fDirty || fSurface == nullptr || !fConfigured || fFrameCallback != nullptr)
		return;
	_ApplySize();
	std::unique_lock<std::mutex> lock(fFrame->lock);
	const int32 width = fFrame->width;
	const int32 height = fFrame->height;
	const int32 scale = std::max<int32>(fFrame->scale, 1);
	if (width <= 0 || height <= 0)
		return;
	Buffer* buffer = _FillBuffer(width, height);
	if (buffer == nullptr)
		return; // both are with the compositor: the next release commits
	lock.unlock();

	static const wl_callback_listener frameListener = {&Surface::_FrameDone};
	buffer->busy = true;
	// The buffer's size, with the window's own frame where it has one.
	fScale.ApplyBuffer(scale, buffer->width, buffer->height);
	fShownScale = scale;
	wl_surface_attach(fSurface, buffer->buffer, 0, 0);
	wl_surface_damage_buffer(fSurface, 0, 0, buffer->width, buffer->height);
	fFrameCallback = wl_surface_frame(fSurface);
	wl_callback_add_listener(fFrameCallback, &frameListener, this);
	wl_surface_commit(fSurface);
	fDirty = false;
	fAttached = true;
	if (fFirstFrame) {
		// On screen once the compositor has had the first buffer; the frame
		// callback says when it drew it.
		BMessage shown(kWindowShown);
		shown.AddInt64("when", system_time());
		shown.AddBool("frame", true);
		Post(shown);
	}
}

Surface::Buffer* Surface::_FreeBuffer(int32 width, int32 height)
{
	for (Buffer& buffer : fBuffers) {
		if (buffer.busy)
			continue;
		if (buffer.buffer != nullptr && buffer.width == width && buffer.height == height &&
		    buffer.format == _BufferFormat())
			return &buffer;
	}
	for (Buffer& buffer : fBuffers) {
		if (buffer.busy)
			continue;
		_DropBuffer(&buffer);
		if (_MakeBuffer(&buffer, width, height))
			return &buffer;
		return nullptr;
	}
	return nullptr;
}

bool Surface::_MakeBuffer(Buffer* buffer, int32 width, int32 height)
{
	const size_t stride = static_cast<size_t>(width) * 4;
	const size_t bytes = stride * static_cast<size_t>(height);
	int fd = memfd_create("lullaway-wl-shm", MFD_CLOEXEC | MFD_ALLOW_SEALING);
	if (fd < 0)
		return false;
	if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
		close(fd);
		return false;
	}
	void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (pixels == MAP_FAILED) {
		close(fd);
		return false;
	}
	wl_shm_pool* pool = wl_shm_create_pool(fConnection.Shm(), fd, static_cast<int32>(bytes));
	// A window that is not see-through says so, and the compositor need not
	// blend what lies behind it.
	const uint32 format = _BufferFormat();
	buffer->buffer =
	    wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<int32>(stride), format);
	wl_shm_pool_destroy(pool);
	close(fd);
	static const wl_buffer_listener bufferListener = {&Surface::_Release};
	wl_buffer_add_listener(buffer->buffer, &bufferListener, this);
	buffer->pixels = static_cast<uint32*>(pixels);
	buffer->bytes = bytes;
	buffer->width = width;
	buffer->height = height;
	buffer->format = format;
	buffer->busy = false;
	return true;
}

void Surface::_DropBuffer(Buffer* buffer)
{
	if (buffer->buffer != nullptr)
		wl_buffer_destroy(buffer->buffer);
	if (buffer->pixels != nullptr)
		munmap(buffer->pixels, buffer->bytes);
	*buffer = Buffer();
}

void Surface::_Configure(void* data, xdg_surface* surface, uint32 serial)
{
	xdg_surface_ack_configure(surface, serial);
	auto self = static_cast<Surface*>(data);
	if (self->_FrameConfigured())
		self->fDirty = true; // the frame comes, goes or looks different
	self->_Configured();
}

void Surface::_Configured()
{
	fConfigured = true;
	// Each configure wants a commit; a window that waits for a frame
	// callback commits when it comes.
	if (fDirty && fFrameCallback == nullptr)
		_TryCommit();
	else if (fSurface != nullptr)
		wl_surface_commit(fSurface);
}

void Surface::_ToplevelConfigure(
    void* data, xdg_toplevel* /*toplevel*/, int32 /*width*/, int32 /*height*/, wl_array* states)
{
	// The window keeps the size the program gave it; the compositor's
	// suggestion (a tile's size) is not followed.
	static_cast<Surface*>(data)->_ToplevelStates(states);
}

void Surface::_Close(void* data, xdg_toplevel* /*toplevel*/)
{
	static_cast<Surface*>(data)->CloseRequested();
}

void Surface::_Release(void* data, wl_buffer* released)
{
	auto self = static_cast<Surface*>(data);
	for (Buffer& buffer : self->fBuffers) {
		if (buffer.buffer == released)
			buffer.busy = false;
	}
	// A frame that found no free buffer goes now.
	self->_TryCommit();
}

void Surface::_FrameDone(void* data, wl_callback* callback, uint32 /*time*/)
{
	auto self = static_cast<Surface*>(data);
	wl_callback_destroy(callback);
	self->fFrameCallback = nullptr;
	if (self->fFirstFrame) {
		self->fFirstFrame = false;
		self->fLayerRemakes = 0; // it showed
		BMessage drawn(kFirstFrameShown);
		drawn.AddInt64("when", system_time());
		self->Post(drawn);
	}
	self->_TryCommit();
}

// #pragma mark - Window, on the window's thread

Window::Window(Connection& connection, const NativeWindowSpec& spec)
    : fConnection(connection), fSpec(spec), fFrame(std::make_shared<Frame>())
{
	fSurface = std::make_shared<Surface>(connection, spec, fFrame);
}

Window::~Window()
{
	// The surface goes on the loop's thread, where its objects live.
	std::shared_ptr<Surface> surface = std::move(fSurface);
	fConnection.Post([surface]() mutable {
		surface->Unmap();
		surface.reset();
	});
}

void Window::Show()
{
	std::shared_ptr<Surface> surface = fSurface;
	fConnection.Post([surface] { surface->Map(); });
}

void Window::Hide()
{
	std::shared_ptr<Surface> surface = fSurface;
	fConnection.Post([surface] { surface->Unmap(); });
}

void Window::SetTitle(const char* title)
{
	fSpec.title = title != nullptr ? title : "";
	std::shared_ptr<Surface> surface = fSurface;
	BString copy = fSpec.title;
	fConnection.Post([surface, copy] { surface->SetTitle(copy); });
}

void Window::SetFrame(BRect frame)
{
	fSpec.frame = frame;
	_Update();
}

void Window::SetFeel(window_feel feel)
{
	fSpec.feel = feel;
	_Update();
}

void Window::SetFlags(uint32 flags)
{
	fSpec.flags = flags;
	_Update();
}

void Window::SetRole(WindowRole role, const std::vector<BString>& choices)
{
	fSpec.role = role;
	fSpec.choices = choices;
	_Update();
}

void Window::_Update()
{
	std::shared_ptr<Surface> surface = fSurface;
	NativeWindowSpec spec = fSpec;
	fConnection.Post([surface, spec] { surface->SetSpec(spec); });
}

void Window::SetOpener(NativeWindow* opener, BPoint where)
{
	auto* native = dynamic_cast<Window*>(opener);
	if (native == nullptr)
		return;
	std::shared_ptr<Surface> surface = fSurface;
	std::weak_ptr<Surface> weak = native->fSurface;
	fConnection.Post([surface, weak, where] { surface->SetOpener(weak, where); });
}

void Window::Present(const Canvas& canvas, BRect /*dirty*/)
{
	const int32 width = canvas.Width();
	const int32 height = canvas.Height();
	bool post = false;
	{
		std::lock_guard<std::mutex> lock(fFrame->lock);
		const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
		fFrame->pixels.assign(canvas.Pixels(), canvas.Pixels() + count);
		fFrame->width = width;
		fFrame->height = height;
		fFrame->scale = canvas.Scale();
		post = !fFrame->posted;
		fFrame->posted = true;
	}
	if (!post)
		return;
	std::shared_ptr<Surface> surface = fSurface;
	fConnection.Post([surface] { surface->Commit(); });
}

} // namespace platform::wayland
