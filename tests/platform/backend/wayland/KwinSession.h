// A headless KWin of the test's own (`kwin_wayland --virtual`), with no X
// server, on a session bus of its own, and its screen read through KWin's
// own screenshot call (lw-kwin-shot). KWin is the compositor here that
// offers fractional scale. Like sway it runs as "nobody" when the test runs
// as root, from a copy of its binary: the installed one carries a file
// capability that a process started by another user may not take on.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <platform/Png.h>

#include "E2ESupport.h"
#include "SwaySession.h"

namespace waylandtest {

class KwinSession {
public:
	static constexpr const char* kSocket = "lw-kwin";

	// The tools the test needs, or the first that is missing.
	static std::string Missing()
	{
		for (const char* tool : {"kwin_wayland", "dbus-daemon"}) {
			if (e2e::FindProgram(tool).empty())
				return tool;
		}
		if (getuid() == 0 && (getpwnam("nobody") == nullptr || e2e::FindProgram("setpriv").empty()))
			return "setpriv and a user \"nobody\"";
		return "";
	}

	// An output of `width` by `height` units at `scale` ("1.5").
	bool Start(int width, int height, const std::string& scale)
	{
		if (!_PrepareFolder())
			return false;
		const std::string kwin = fFolder / "kwin_wayland";
		if (e2e::Run({"cp", e2e::FindProgram("kwin_wayland"), kwin}) != 0 ||
		    chown(kwin.c_str(), fUid, fGid) != 0 || chmod(kwin.c_str(), 0755) != 0)
			return false;
		const std::string bus = Runtime() + "/bus";
		if (!fBus.Start(AsUser({"dbus-daemon", "--session", "--address=unix:path=" + bus,
		                    "--nofork", "--nopidfile"}),
		        Environment(), fFolder / "bus.log"))
			return false;
		struct stat status;
		if (!e2e::WaitUntil([&] { return stat(bus.c_str(), &status) == 0; }, 20s))
			return false;
		if (!fKwin.Start(
		        AsUser({kwin, "--virtual", "--no-lockscreen", "--no-global-shortcuts",
		            "--no-kactivities", "--socket", kSocket, "--width", std::to_string(width),
		            "--height", std::to_string(height), "--scale", scale}),
		        Environment(), fFolder / "kwin.log"))
			return false;
		return e2e::WaitUntil(
		           [&] { return stat(SocketPath().c_str(), &status) == 0 || !fKwin.Running(); },
		           30s) &&
		       fKwin.Running();
	}

	void Stop()
	{
		fKwin.Stop();
		fBus.Stop();
	}
	std::string SocketPath() const { return Runtime() + "/" + kSocket; }
	std::string Log() const
	{
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(fFolder / "kwin.log");
		return bytes ? std::string(bytes->begin(), bytes->end()) : "";
	}

	// The screen at its device pixels, through KWin's screenshot call.
	std::optional<Shot> Screenshot()
	{
		const std::string path = fFolder / "shot.ppm";
		unlink(path.c_str());
		if (e2e::Run(AsUser({LW_KWIN_SHOT, path}), Environment(), fFolder / "shot.log", 20s) != 0)
			return std::nullopt;
		return ReadPpm(path);
	}

	// A tool run against the compositor, as its user (KWin offers a client
	// of another user no fake input); its exit status.
	int Tool(const std::vector<std::string>& argv, const std::string& output = "")
	{
		return e2e::Run(AsUser(argv), Environment(), output, 20s);
	}

	// The screen as a PNG file at `path`, for a person to look at.
	bool SavePng(const std::string& path)
	{
		std::optional<Shot> shot = Screenshot();
		if (!shot)
			return false;
		std::vector<uint32> pixels;
		for (uint32_t rgb : shot->pixels)
			pixels.push_back(0xff000000 | rgb);
		return platform::WritePng(
		           path.c_str(), pixels.data(), shot->width, shot->height, shot->width) == B_OK;
	}

private:
	std::string Runtime() const { return fFolder / "runtime"; }

	bool _PrepareFolder()
	{
		fUid = getuid();
		fGid = getgid();
		if (fUid == 0) {
			const passwd* nobody = getpwnam("nobody");
			if (nobody == nullptr)
				return false;
			fUid = nobody->pw_uid;
			fGid = nobody->pw_gid;
		}
		return !fFolder.Path().empty() && mkdir(Runtime().c_str(), 0700) == 0 &&
		       chown(fFolder.Path().c_str(), fUid, fGid) == 0 &&
		       chown(Runtime().c_str(), fUid, fGid) == 0;
	}

	std::map<std::string, std::string> Environment() const
	{
		// Permission checks off: the test's own tools may take screenshots.
		return {{"XDG_RUNTIME_DIR", Runtime()}, {"HOME", fFolder.Path()},
		    {"XDG_CONFIG_HOME", fFolder.Path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
		    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Runtime() + "/bus"},
		    {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
		    {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"}};
	}

	std::vector<std::string> AsUser(const std::vector<std::string>& command) const
	{
		if (fUid == getuid())
			return command;
		std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(fUid),
		    "--regid=" + std::to_string(fGid), "--clear-groups", "--pdeathsig", "TERM", "--"};
		argv.insert(argv.end(), command.begin(), command.end());
		return argv;
	}

	testsupport::TempDir fFolder{"lw-kwin"};
	e2e::Process fBus;
	e2e::Process fKwin;
	uid_t fUid = 0;
	gid_t fGid = 0;
};

} // namespace waylandtest
