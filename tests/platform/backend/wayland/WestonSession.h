// A headless weston of the test's own: a compositor without the layer
// shell and without server-side decorations (and, headless, without a
// seat), on a socket in a runtime folder of its own. Started with --debug,
// which lets any client take screenshots through weston's screenshooter.
#pragma once

#include <png.h>
#include <sys/stat.h>

#include <dirent.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "SwaySession.h"

namespace waylandtest {

class WestonSession {
public:
	static constexpr int kWidth = 800;
	static constexpr int kHeight = 600;

	// The tools a test needs, or the first that is missing.
	static std::string Missing()
	{
		for (const char* tool : {"weston", "weston-screenshooter"}) {
			if (e2e::FindProgram(tool).empty())
				return tool;
		}
		return "";
	}

	// `xDisplay`: instead of headless, as windows of that X display, one for
	// each of `outputs` outputs side by side (and a seat).
	bool Start(const std::string& xDisplay = "", int outputs = 1)
	{
		if (fFolder.Path().empty() || mkdir(Runtime().c_str(), 0700) != 0 ||
		    mkdir(Shots().c_str(), 0700) != 0)
			return false;
		std::vector<std::string> argv = {"weston", "--use-pixman", "--debug", "--idle-time=0",
		    "--socket=" + std::string(kSocket), "--width=" + std::to_string(kWidth),
		    "--height=" + std::to_string(kHeight)};
		std::map<std::string, std::string> environment = Environment();
		if (xDisplay.empty()) {
			argv.push_back("--backend=headless-backend.so");
		} else {
			argv.push_back("--backend=x11-backend.so");
			argv.push_back("--output-count=" + std::to_string(outputs));
			environment["DISPLAY"] = xDisplay;
		}
		if (!fWeston.Start(argv, environment, fFolder / "weston.log"))
			return false;
		struct stat info;
		return e2e::WaitUntil(
		           [&] { return stat(SocketPath().c_str(), &info) == 0 || !fWeston.Running(); },
		           30s) &&
		       fWeston.Running();
	}

	void Stop() { fWeston.Stop(); }
	std::string SocketPath() const { return Runtime() + "/" + kSocket; }
	std::string Log() const
	{
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(fFolder / "weston.log");
		return bytes ? std::string(bytes->begin(), bytes->end()) : "";
	}

	// The outputs, side by side, as weston's screenshooter sees them now.
	std::optional<Shot> Screenshot()
	{
		ClearShots();
		std::map<std::string, std::string> environment = Environment();
		environment["WAYLAND_DISPLAY"] = kSocket;
		// The screenshooter writes its file into the folder it runs in.
		if (e2e::Run({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", Shots()}, environment,
		        fFolder / "screenshooter.log", 20s) != 0)
			return std::nullopt;
		std::vector<std::string> files = ShotFiles();
		if (files.size() != 1)
			return std::nullopt;
		return ReadPng(Shots() + "/" + files[0]);
	}

private:
	static constexpr const char* kSocket = "wayland-lw-weston";

	std::string Runtime() const { return fFolder / "runtime"; }
	std::string Shots() const { return fFolder / "shots"; }

	std::map<std::string, std::string> Environment() const
	{
		return {{"XDG_RUNTIME_DIR", Runtime()}, {"HOME", fFolder.Path()},
		    {"XDG_CONFIG_HOME", fFolder.Path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
		    {"DBUS_SESSION_BUS_ADDRESS", ""}};
	}

	std::vector<std::string> ShotFiles() const
	{
		std::vector<std::string> names;
		DIR* folder = opendir(Shots().c_str());
		if (folder == nullptr)
			return names;
		while (dirent* entry = readdir(folder)) {
			std::string name = entry->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		closedir(folder);
		return names;
	}

	void ClearShots() const
	{
		for (const std::string& name : ShotFiles())
			unlink((Shots() + "/" + name).c_str());
	}

	static std::optional<Shot> ReadPng(const std::string& path)
	{
		png_image image{};
		image.version = PNG_IMAGE_VERSION;
		if (!png_image_begin_read_from_file(&image, path.c_str()))
			return std::nullopt;
		image.format = PNG_FORMAT_RGB;
		std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
		const bool read = png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) != 0;
		png_image_free(&image);
		if (!read)
			return std::nullopt;
		Shot shot;
		shot.width = static_cast<int>(image.width);
		shot.height = static_cast<int>(image.height);
		for (size_t i = 0; i + 2 < bytes.size(); i += 3)
			shot.pixels.push_back(
			    uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
		return shot;
	}

	testsupport::TempDir fFolder{"lw-weston"};
	e2e::Process fWeston;
};

} // namespace waylandtest
