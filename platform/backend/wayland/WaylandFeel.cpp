#include "WaylandFeel.h"

#include <vector>

#include "WaylandConnection.h"
#include "WaylandShield.h"
#include "WaylandWindow.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

// As the toplevels name the program (WaylandWindow.cpp).
constexpr const char* kAppId = "lullaway";

} // namespace

void ToplevelFeel::Attach(wl_surface* surface, xdg_toplevel* toplevel, const NativeWindowSpec& spec)
{
	Detach();
	fSurface = surface;
	const bool alert = spec.role == WindowRole::kAlert;
	const bool blocks = spec.feel == B_MODAL_ALL_WINDOW_FEEL;
	std::shared_ptr<Surface> focus = fConnection.KeyFocus();
	xdg_toplevel* parent = focus ? focus->Toplevel() : nullptr;
	if (alert && parent != nullptr && parent != toplevel)
		xdg_toplevel_set_parent(toplevel, parent);
	if (blocks && !alert) {
		std::vector<Output> outputs = fConnection.AllOutputs().List();
		xdg_toplevel_set_fullscreen(toplevel, outputs.empty() ? nullptr : outputs.front().output);
		fShield = fConnection.HoldShield();
	}
	if (blocks)
		_HoldShortcuts(surface);
	if (alert || blocks)
		_AskFocus();
}

void ToplevelFeel::AttachLayer(wl_surface* surface, const NativeWindowSpec& spec)
{
	Detach();
	fSurface = surface;
	if (spec.feel == B_MODAL_ALL_WINDOW_FEEL)
		_HoldShortcuts(surface);
}

void ToplevelFeel::_HoldShortcuts(wl_surface* surface)
{
	// Only while the surface has the keyboard, which a blocking window
	// keeps: the compositor's own bindings (a workspace's, a launcher's)
	// wait until it goes, as under an X keyboard grab.
	if (fConnection.ShortcutsInhibitor() != nullptr && fConnection.Seat() != nullptr) {
		fInhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
		    fConnection.ShortcutsInhibitor(), surface, fConnection.Seat());
	}
}

void ToplevelFeel::Detach()
{
	if (fInhibitor != nullptr)
		zwp_keyboard_shortcuts_inhibitor_v1_destroy(fInhibitor);
	if (fToken != nullptr)
		xdg_activation_token_v1_destroy(fToken);
	fInhibitor = nullptr;
	fToken = nullptr;
	fShield.reset();
	fSurface = nullptr;
}

void ToplevelFeel::_AskFocus()
{
	if (fConnection.Activation() == nullptr)
		return;
	static const xdg_activation_token_v1_listener listener = {&ToplevelFeel::_TokenDone};
	fToken = xdg_activation_v1_get_activation_token(fConnection.Activation());
	xdg_activation_token_v1_add_listener(fToken, &listener, this);
	// The user's latest key or click in one of our windows, if any, is what
	// lets the compositor hand the focus over; without one it decides.
	if (fConnection.InputSerial() != 0 && fConnection.Seat() != nullptr)
		xdg_activation_token_v1_set_serial(fToken, fConnection.InputSerial(), fConnection.Seat());
	if (std::shared_ptr<Surface> focus = fConnection.KeyFocus())
		xdg_activation_token_v1_set_surface(fToken, focus->WlSurface());
	xdg_activation_token_v1_set_app_id(fToken, kAppId);
	xdg_activation_token_v1_commit(fToken);
}

void ToplevelFeel::_TokenDone(void* data, xdg_activation_token_v1* token, const char* name)
{
	auto self = static_cast<ToplevelFeel*>(data);
	if (self->fSurface != nullptr && name != nullptr)
		xdg_activation_v1_activate(self->fConnection.Activation(), name, self->fSurface);
	xdg_activation_token_v1_destroy(token);
	self->fToken = nullptr;
}

} // namespace platform::wayland
