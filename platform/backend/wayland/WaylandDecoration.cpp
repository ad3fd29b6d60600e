#include "WaylandDecoration.h"

#include "xdg-decoration-unstable-v1-client-protocol.h"

namespace platform::wayland {

Decoration::~Decoration()
{
	Detach();
}

bool Decoration::Titled(const NativeWindowSpec& spec)
{
	if (spec.role != WindowRole::kNormal && spec.role != WindowRole::kAlert)
		return false;
	if (spec.feel == B_MODAL_ALL_WINDOW_FEEL || spec.feel == B_FLOATING_ALL_WINDOW_FEEL)
		return false;
	switch (spec.look) {
		case B_TITLED_WINDOW_LOOK:
		case B_DOCUMENT_WINDOW_LOOK:
		case B_MODAL_WINDOW_LOOK:
		case B_FLOATING_WINDOW_LOOK:
			return true;
		default:
			return false;
	}
}

void Decoration::Attach(zxdg_decoration_manager_v1* manager, xdg_toplevel* toplevel, bool titled)
{
	Detach();
	fTitled = titled;
	fServerSide = false;
	fPendingServerSide = false;
	if (manager == nullptr || toplevel == nullptr)
		return;
	static const zxdg_toplevel_decoration_v1_listener listener = {&Decoration::_Mode};
	fObject = zxdg_decoration_manager_v1_get_toplevel_decoration(manager, toplevel);
	zxdg_toplevel_decoration_v1_add_listener(fObject, &listener, this);
	// A window without a title look asks for no decorations: the
	// compositor's would put a title bar on a borderless window.
	zxdg_toplevel_decoration_v1_set_mode(
	    fObject, titled ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
	                    : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
}

void Decoration::Detach()
{
	if (fObject != nullptr)
		zxdg_toplevel_decoration_v1_destroy(fObject);
	fObject = nullptr;
}

bool Decoration::Configured()
{
	const bool ownBefore = OwnFrame();
	fServerSide = fPendingServerSide;
	return OwnFrame() != ownBefore;
}

void Decoration::_Mode(void* data, zxdg_toplevel_decoration_v1* /*decoration*/, uint32 mode)
{
	// Takes effect with the toplevel's configure that follows.
	static_cast<Decoration*>(data)->fPendingServerSide =
	    mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}

} // namespace platform::wayland
