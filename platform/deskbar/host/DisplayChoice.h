// Which display the tray host shows its windows on, from its environment.
//
// BPLATFORM_BACKEND=headless|x11|wayland decides alone. Without it, a
// Wayland compositor that answers (WAYLAND_DISPLAY, else wayland-0 in
// $XDG_RUNTIME_DIR) is used, also where Xwayland runs beside it: only a
// native client can hold the whole session's input during a break. An X
// display (DISPLAY) is used where no compositor answers.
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
