// A headless sway of the test's own, with no X server (`xwayland disable`),
// and the tools that look at it and drive it: swaymsg for its windows, grim
// for its pixels, wtype for keys. sway refuses to run as root, so a root
// test runs it and its tools as "nobody", in a runtime folder of its own.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include "E2ESupport.h"

namespace waylandtest {

using namespace std::chrono_literals;

// What swaymsg says of a toplevel: where its surface is on the output.
struct Toplevel {
	std::string appId;
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
	bool focused = false;
	// Who draws its border: "normal" (sway, with the title), "pixel", "none"
	// or "csd" (the client).
	std::string border;
};

// An image as grim writes it (PPM), 0xRRGGBB a pixel.
struct Shot {
	int width = 0;
	int height = 0;
	std::vector<uint32_t> pixels;
	uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// The binary PPM file at `path` (grim's, or a compositor's screenshot tool's),
// or nothing where it is missing, cut short or not 8 bits a channel.
inline std::optional<Shot> ReadPpm(const std::string& path)
{
	std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(path);
	if (!bytes)
		return std::nullopt;
	int width = 0;
	int height = 0;
	int maximum = 0;
	int consumed = 0;
	std::string head(bytes->begin(), bytes->begin() + std::min<size_t>(bytes->size(), 64));
	if (sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 ||
	    maximum != 255 || width <= 0 || height <= 0)
		return std::nullopt;
	const size_t start = static_cast<size_t>(consumed) + 1;
	const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
	if (bytes->size() < start + count * 3)
		return std::nullopt;
	Shot shot;
	shot.width = width;
	shot.height = height;
	for (size_t i = 0; i < count; i++) {
		const uint8_t* rgb = &(*bytes)[start + i * 3];
		shot.pixels.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
	}
	return shot;
}

class SwaySession {
public:
	static constexpr int kWidth = 800;
	static constexpr int kHeight = 600;

	// The tools a test of the backend needs, or the first that is missing.
	static std::string Missing()
	{
		for (const char* tool : {"sway", "swaymsg", "grim", "wtype", "python3"}) {
			if (e2e::FindProgram(tool).empty())
				return tool;
		}
		if (getuid() == 0 && (getpwnam("nobody") == nullptr || e2e::FindProgram("setpriv").empty()))
			return "setpriv and a user \"nobody\"";
		return "";
	}

	// `scale`: the output's whole scale factor; `extra`: lines added to
	// sway's configuration, after those that make a test's session;
	// `width` by `height`: the output's mode, in pixels.
	bool Start(
	    int scale = 1, const std::string& extra = "", int width = kWidth, int height = kHeight)
	{
		fScale = scale;
		fModeWidth = width;
		fModeHeight = height;
		fUid = getuid();
		fGid = getgid();
		if (fUid == 0) {
			const passwd* nobody = getpwnam("nobody");
			if (nobody == nullptr)
				return false;
			fUid = nobody->pw_uid;
			fGid = nobody->pw_gid;
		}
		if (fFolder.Path().empty() || mkdir(Runtime().c_str(), 0700) != 0)
			return false;
		if (chown(fFolder.Path().c_str(), fUid, fGid) != 0 ||
		    chown(Runtime().c_str(), fUid, fGid) != 0)
			return false;
		std::string config = fFolder / "sway.config";
		std::string text = "xwayland disable\noutput * mode " + std::to_string(width) + "x" +
		                   std::to_string(height) + " scale " + std::to_string(scale) +
		                   "\ndefault_border none\n" + "default_floating_border none\n" + extra;
		if (!e2e::WriteFile(config, std::vector<uint8_t>(text.begin(), text.end())) ||
		    chown(config.c_str(), fUid, fGid) != 0)
			return false;
		if (!fSway.Start(AsUser({"sway", "-c", config}), Environment(), fFolder / "sway.log"))
			return false;
		bool started = e2e::WaitUntil(
		    [&] {
			    fSocket = FindSocket();
			    return (!fSocket.empty() && !IpcSocket().empty()) || !fSway.Running();
		    },
		    30s);
		return started && !fSocket.empty();
	}

	void Stop() { fSway.Stop(); }
	// The user sway and its clients run as.
	uid_t Uid() const { return fUid; }
	pid_t Pid() const { return fSway.Pid(); }
	// The output's size in the compositor's units, where windows lie and
	// the pointer points.
	int LayoutWidth() const { return fModeWidth / fScale; }
	int LayoutHeight() const { return fModeHeight / fScale; }
	bool Running() { return fSway.Running(); }
	// The compositor's socket, as a path any client may connect to.
	std::string SocketPath() const { return Runtime() + "/" + fSocket; }
	std::string Log() const
	{
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(fFolder / "sway.log");
		return bytes ? std::string(bytes->begin(), bytes->end()) : "";
	}

	// The tray's icon in a window of its own: a layer surface in the
	// output's top right corner, which sway's tree does not list. Found by
	// its pixels, those of the corner that are not the desktop's background
	// (the colour of the output's bottom left corner); in units, its title
	// and app id left empty.
	std::optional<Toplevel> FindStatusIcon()
	{
		constexpr int kCorner = 64;
		std::optional<Shot> shot = Screenshot();
		if (!shot)
			return std::nullopt;
		const uint32_t background = shot->At(0, shot->height - 1);
		int left = shot->width;
		int bottom = -1;
		for (int y = 0; y < std::min(kCorner * fScale, shot->height); y++) {
			for (int x = std::max(0, shot->width - kCorner * fScale); x < shot->width; x++) {
				if (shot->At(x, y) == background)
					continue;
				left = std::min(left, x);
				bottom = std::max(bottom, y);
			}
		}
		if (bottom < 0)
			return std::nullopt;
		Toplevel icon;
		icon.x = left / fScale;
		icon.width = LayoutWidth() - icon.x;
		icon.height = bottom / fScale + 1;
		return icon;
	}

	// The toplevel titled `title`, as sway's tree has it.
	std::optional<Toplevel> Find(const std::string& title)
	{
		// The tree is JSON; python reads it.
		const std::string script =
		    "import json,sys\n"
		    "def walk(n):\n"
		    "  yield n\n"
		    "  for c in n.get('nodes',[])+n.get('floating_nodes',[]): yield from walk(c)\n"
		    "for n in walk(json.load(sys.stdin)):\n"
		    "  if n.get('name')==sys.argv[1] and n.get('pid'):\n"
		    "    r=n['rect'];w=n['window_rect']\n"
		    "    print(n.get('app_id'),r['x']+w['x'],r['y']+w['y'],w['width'],w['height'],"
		    "int(n['focused']),n.get('border'))\n";
		std::string tree = fFolder / "tree.json";
		std::string found = fFolder / "found.txt";
		// Run() adds to its output file.
		unlink(tree.c_str());
		unlink(found.c_str());
		if (Tool({"swaymsg", "-r", "-t", "get_tree"}, tree) != 0)
			return std::nullopt;
		if (e2e::Run({"sh", "-c", "python3 -c \"$0\" \"$1\" < \"$2\"", script, title, tree}, {},
		        found, 20s) != 0)
			return std::nullopt;
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(found);
		if (!bytes || bytes->empty())
			return std::nullopt;
		std::istringstream line(std::string(bytes->begin(), bytes->end()));
		Toplevel toplevel;
		int focused = 0;
		line >> toplevel.appId >> toplevel.x >> toplevel.y >> toplevel.width >> toplevel.height >>
		    focused >> toplevel.border;
		toplevel.focused = focused != 0;
		if (!line)
			return std::nullopt;
		return toplevel;
	}

	// The outputs as grim sees them now (at the largest scale of theirs),
	// or the one named `output` at its own scale.
	std::optional<Shot> Screenshot(const std::string& output = "")
	{
		std::string path = fFolder / "shot.ppm";
		unlink(path.c_str());
		std::vector<std::string> grim = {"grim", "-t", "ppm"};
		if (!output.empty())
			grim.insert(grim.end(), {"-o", output});
		grim.push_back(path);
		if (Tool(grim, fFolder / "grim.log") != 0)
			return std::nullopt;
		return ReadPpm(path);
	}

	// A client of the compositor started in the background, as its user.
	bool Launch(
	    e2e::Process& process, const std::vector<std::string>& argv, const std::string& log = "")
	{
		std::map<std::string, std::string> environment = Environment();
		environment["WAYLAND_DISPLAY"] = fSocket;
		return process.Start(AsUser(argv), environment, log);
	}

	// A folder of the test's that the compositor's user may write in.
	std::string Folder() const { return fFolder.Path(); }

	// The screen as a PNG file at `path`, for a person to look at.
	bool SavePng(const std::string& path)
	{
		std::string shot = fFolder / "shot.png";
		unlink(shot.c_str());
		if (Tool({"grim", shot}, fFolder / "grim.log") != 0)
			return false;
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(shot);
		return bytes && e2e::WriteFile(path, *bytes);
	}

	// A tool run against the compositor, as its user; its exit status.
	int Tool(const std::vector<std::string>& argv, const std::string& output = "")
	{
		std::map<std::string, std::string> environment = Environment();
		environment["WAYLAND_DISPLAY"] = fSocket;
		environment["SWAYSOCK"] = IpcSocket();
		return e2e::Run(AsUser(argv), environment, output, 20s);
	}

	// A client of the compositor that runs until `process` goes (a panel),
	// as its user, with `more` put over its environment.
	bool StartClient(e2e::Process& process, const std::vector<std::string>& argv,
	    const std::map<std::string, std::string>& more, const std::string& log)
	{
		std::map<std::string, std::string> environment = Environment();
		environment["WAYLAND_DISPLAY"] = fSocket;
		environment["SWAYSOCK"] = IpcSocket();
		for (const auto& [name, value] : more)
			environment[name] = value;
		return process.Start(AsUser(argv), environment, log);
	}

private:
	std::string Runtime() const { return fFolder / "runtime"; }

	std::map<std::string, std::string> Environment() const
	{
		return {{"XDG_RUNTIME_DIR", Runtime()}, {"HOME", fFolder.Path()},
		    {"XDG_CONFIG_HOME", fFolder.Path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
		    {"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"},
		    {"WLR_RENDERER", "pixman"}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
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

	// The last file in the runtime folder whose name starts with `prefix`,
	// ends with `suffix` and has no other dot than the suffix's.
	std::string FindInRuntime(const std::string& prefix, const std::string& suffix) const
	{
		std::string found;
		DIR* folder = opendir(Runtime().c_str());
		if (folder == nullptr)
			return found;
		while (dirent* entry = readdir(folder)) {
			std::string name = entry->d_name;
			if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + suffix.size() ||
			    name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
				continue;
			std::string middle =
			    name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
			if (suffix.empty() && middle.find('.') != std::string::npos)
				continue; // a lock file
			found = name;
		}
		closedir(folder);
		return found;
	}
	std::string FindSocket() const { return FindInRuntime("wayland-", ""); }
	std::string IpcSocket() const
	{
		std::string name = FindInRuntime("sway-ipc.", ".sock");
		return name.empty() ? "" : Runtime() + "/" + name;
	}

	testsupport::TempDir fFolder{"lw-wayland"};
	e2e::Process fSway;
	std::string fSocket;
	uid_t fUid = 0;
	gid_t fGid = 0;
	int fScale = 1;
	int fModeWidth = kWidth;
	int fModeHeight = kHeight;
};

} // namespace waylandtest
