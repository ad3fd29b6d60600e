// Which display the tray host shows its windows on, from its environment.
//
// BPLATFORM_BACKEND=headless|x11|wayland decides alone. Without it, an X
// display that opens is used (DISPLAY, also in a Wayland session that runs
// Xwayland); a Wayland compositor (WAYLAND_DISPLAY, else wayland-0 in
// $XDG_RUNTIME_DIR) is used where no X display opens, so that a session
// without Xwayland still shows the program. The Wayland backend does not
// show every kind of window the X11 backend shows yet (pop-up menus, alerts
// and breaks that block are plain toplevels there), which is why X wins
// where both work.
#pragma once

#include <functional>
#include <string>

namespace platform::host {

enum class DisplayKind { kHeadless, kX11, kWayland, kNone, kUnknownBackend };

struct DisplayEnvironment {
	std::string backend;        // BPLATFORM_BACKEND
	std::string x11Display;     // DISPLAY
	std::string waylandDisplay; // WAYLAND_DISPLAY
	bool waylandSocket = false; // $XDG_RUNTIME_DIR/wayland-0 is there
	// Asked only when the choice needs them: whether the X display opens,
	// whether the compositor answers.
	std::function<bool()> x11Opens;
	std::function<bool()> waylandAnswers;

	// The process's own, with the real probes.
	static DisplayEnvironment FromProcess();
};

struct DisplayChoice {
	DisplayKind kind = DisplayKind::kNone;
	// One line for the log: the backend and why it was chosen.
	std::string reason;
};

DisplayChoice ChooseDisplay(const DisplayEnvironment& environment);

} // namespace platform::host
