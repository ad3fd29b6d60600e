// A headless weston of the test's own: a compositor without the layer
// shell and without server-side decorations (and, headless, without a
// seat), on a socket in a runtime folder of its own. Started with --debug,
// which lets any client take screenshots through weston's screenshooter.
//
// StartPlain() gives it a desktop of one colour and no panel, so that what
// a client shows is all that differs from it; nested in a sway of the
// test's (weston's wayland backend, its output a window of sway's), it
// takes sway's seat, and the pointer and keys sent to sway reach weston's
// clients (the point where weston's output starts on sway's added).
#pragma once

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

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
	// Nested, weston's output is a window of sway's with weston's frame
	// around it: smaller than sway's output, so that all of it shows.
	static constexpr int kNestedWidth = 640;
	static constexpr int kNestedHeight = 480;
	// The plain desktop's colour, where no window is.
	static constexpr uint32_t kDesktop = 0x2f6e3a;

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

	// On a plain desktop; headless, or nested in `parent` when one is given.
	bool StartPlain(SwaySession* parent = nullptr)
	{
		if (fFolder.Path().empty() || mkdir(Runtime().c_str(), 0700) != 0 ||
		    mkdir(Shots().c_str(), 0700) != 0)
			return false;
		const std::string ini = fFolder / "weston.ini";
		const std::string text = "[core]\nidle-time=0\n\n[shell]\npanel-position=none\n"
		                         "background-color=0xff2f6e3a\n";
		if (!e2e::WriteFile(ini, std::vector<uint8_t>(text.begin(), text.end())))
			return false;
		fWidth = parent != nullptr ? kNestedWidth : kWidth;
		fHeight = parent != nullptr ? kNestedHeight : kHeight;
		std::vector<std::string> argv = {"weston", "--use-pixman", "--debug",
		    "--socket=" + std::string(kSocket), "--config=" + ini,
		    "--width=" + std::to_string(fWidth), "--height=" + std::to_string(fHeight)};
		std::map<std::string, std::string> environment = Environment();
		if (parent != nullptr) {
			argv.push_back("--backend=wayland-backend.so");
			environment["WAYLAND_DISPLAY"] = parent->SocketPath();
		} else {
			argv.push_back("--backend=headless-backend.so");
		}
		if (!fWeston.Start(argv, environment, fFolder / "weston.log"))
			return false;
		// Ready once its desktop shell has drawn the desktop.
		auto ready = [&] {
			std::optional<Shot> shot = Screenshot();
			return shot && shot->width == fWidth && shot->At(fWidth / 2, fHeight / 2) == kDesktop;
		};
		return e2e::WaitUntil([&] { return !fWeston.Running() || ready(); }, 30s) &&
		       fWeston.Running();
	}

	void Stop() { fWeston.Stop(); }
	int Width() const { return fWidth; }
	int Height() const { return fHeight; }

	// The interfaces of the globals weston offers its clients (weston-info).
	std::vector<std::string> Globals()
	{
		const std::string out = fFolder / "info.txt";
		unlink(out.c_str());
		std::vector<std::string> names;
		std::map<std::string, std::string> environment = Environment();
		environment["WAYLAND_DISPLAY"] = kSocket;
		if (e2e::Run({"weston-info"}, environment, out, 20s) != 0)
			return names;
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(out);
		const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
		const std::string mark = "interface: '";
		for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
			at += mark.size();
			names.push_back(text.substr(at, text.find('\'', at) - at));
		}
		return names;
	}
	std::string SocketPath() const { return Runtime() + "/" + kSocket; }
	std::string Log() const
	{
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(fFolder / "weston.log");
		return bytes ? std::string(bytes->begin(), bytes->end()) : "";
	}

	// The outputs, side by side, as weston's screenshooter sees them now,
	// and the PNG it wrote (for a person to look at) to `keep` when one is
	// given.
	std::optional<Shot> Screenshot(const std::string& keep = "")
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
		const std::string path = Shots() + "/" + files[0];
		if (!keep.empty()) {
			std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(path);
			if (!bytes || !e2e::WriteFile(keep, *bytes))
				return std::nullopt;
		}
		return ReadPng(path);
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
	int fWidth = kWidth;
	int fHeight = kHeight;
};

} // namespace waylandtest
