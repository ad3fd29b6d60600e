/*
 * Reduces a few environment values to one display kind and a log line that explains it.
 * FromProcess() takes the snapshot and ChooseDisplay() reads nothing but that, so a
 * DisplayEnvironment filled in by hand takes the same path. The two probes run only when no
 * backend is named and both displays are on offer.
 */
#include "DisplayChoice.h"

#include <sys/stat.h>

#include <cstdlib>

#include <platform/Wayland.h>
#include <platform/X11.h>

namespace platform::host {

namespace {

std::string Variable(const char* name)
{
	const char* value = getenv(name);
	// getenv() gives null for an unset variable, which a std::string must not be built from; unset
	// and empty thus look alike from here on.
	return value != nullptr ? value : "";
}

bool HasSocket(const std::string& path)
{
	struct stat status;
	return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

DisplayEnvironment DisplayEnvironment::FromProcess()
{
	DisplayEnvironment environment;
	environment.backend = Variable("BPLATFORM_BACKEND");
	environment.x11Display = Variable("DISPLAY");
	environment.waylandDisplay = Variable("WAYLAND_DISPLAY");
	const std::string runtime = Variable("XDG_RUNTIME_DIR");
	// Without the check for empty, an unset directory would have "/wayland-0" looked up in the
	// root.
	environment.waylandSocket = !runtime.empty() && HasSocket(runtime + "/wayland-0");
	environment.x11Opens = [] { return CanOpenDisplay(); };
	environment.waylandAnswers = [] { return CanConnectCompositor(); };
	return environment;
}

DisplayChoice ChooseDisplay(const DisplayEnvironment& environment)
{
	const bool hasX11 = !environment.x11Display.empty();
	const bool hasWayland = !environment.waylandDisplay.empty() || environment.waylandSocket;
	// Serves the reason texts only: the choice itself carries no display name.
	const std::string compositor =
	    !environment.waylandDisplay.empty() ? environment.waylandDisplay : "wayland-0";
	const std::string& backend = environment.backend;
	if (backend == "headless")
		return {DisplayKind::kHeadless, "headless, as BPLATFORM_BACKEND asks"};
	if (backend == "x11") {
		if (!hasX11)
			return {DisplayKind::kNone, "x11 asked for, but DISPLAY is not set"};
		return {DisplayKind::kX11,
		    "x11 on \"" + environment.x11Display + "\", as BPLATFORM_BACKEND asks"};
	}
	if (backend == "wayland") {
		if (!hasWayland)
			return {DisplayKind::kNone, "wayland asked for, but WAYLAND_DISPLAY is not set and "
			                            "there is no wayland-0 in XDG_RUNTIME_DIR"};
		return {
		    DisplayKind::kWayland, "wayland on \"" + compositor + "\", as BPLATFORM_BACKEND asks"};
	}
	// The names are matched exactly, so "X11" ends here and does not fall back to the automatic
	// choice.
	if (!backend.empty())
		return {DisplayKind::kUnknownBackend, "no such backend: " + backend};

	// A Wayland session is served natively: through Xwayland a break that
	// blocks input holds only the session's X programs. X serves where no
	// compositor answers.
	if (hasWayland && (!hasX11 || (environment.waylandAnswers && environment.waylandAnswers())))
		return {DisplayKind::kWayland, "wayland on \"" + compositor + "\""};
	// With both on offer, this is reached only after the compositor gave no answer; a probe that
	// is not set counts as none.
	if (hasX11 && (!hasWayland || (environment.x11Opens && environment.x11Opens()))) {
		std::string why =
		    hasWayland ? ", since the Wayland compositor \"" + compositor + "\" does not answer"
		               : "";
		return {DisplayKind::kX11, "x11 on \"" + environment.x11Display + "\"" + why};
	}
	if (hasWayland) {
		// Neither answers: the compositor is tried, and fails as it did.
		return {DisplayKind::kWayland, "wayland on \"" + compositor + "\" (the X display \"" +
		                                   environment.x11Display + "\" does not open either)"};
	}
	// Either display alone has returned above without a probe, so here both are absent.
	return {DisplayKind::kNone, "neither DISPLAY nor WAYLAND_DISPLAY is set"};
}

} // namespace platform::host
