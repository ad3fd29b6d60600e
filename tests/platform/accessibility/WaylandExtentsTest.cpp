// Where a screen reader or magnifier is told the windows' objects are, on
// a Wayland compositor (a headless sway with no X server): a Wayland client
// does not know where its windows are on the screen, so a window's objects
// are told in the window's own coordinates, in its surface's units, whichever
// coordinates the client asks for, as GTK does there; on an output of scale
// 2 too, and on a headless weston, which draws no title bars, with the
// platform's own frame as part of the window. Read by pyatspi (atspi-extents.py) on a real
// accessibility bus, the windows opened through the objects' actions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "StandInWatcher.h"
#include "SwaySession.h"
#include "WestonSession.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using waylandtest::SwaySession;

namespace {

const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";
const char* const kTrayTitle = "Deskbar tray";
const char* const kSettingsTitle = "Lullaway Settings";

std::string Text(const std::string& path)
{
	std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(path);
	return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::vector<int> Numbers(const std::string& text)
{
	std::vector<int> numbers;
	std::istringstream in(text);
	std::string number;
	while (std::getline(in, number, ','))
		numbers.push_back(std::stoi(number));
	return numbers;
}

// One object of a window as the client was told it: x, y, width, height.
struct Placed {
	int depth = 0;
	std::string role;
	std::string name;
	std::vector<int> screen;
	std::vector<int> window;
	std::string hit; // "role:name" of what the window finds at its centre
};

// The program, its host, the accessibility bus and its client, on a
// compositor of the test's.
class ExtentsTest : public testing::Test {
protected:
	virtual std::string MissingCompositor() const = 0;
	virtual bool StartCompositor() = 0;
	virtual std::string Socket() const = 0;

	void SetUp() override
	{
		std::string missing = MissingCompositor();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0 || access(kLauncher, X_OK) != 0 ||
		    e2e::Run({kPython, "-c", "import pyatspi"}, {}, "", 30s) != 0)
			LW_MISSING_TOOL("dbus-daemon, at-spi2-core or python3-pyatspi is not installed "
			                "(scripts/install-deps installs them)");
		ASSERT_TRUE(StartCompositor());
		ASSERT_TRUE(fBus.Start());
		for (const char* folder : {"runtime", "config", "home"})
			ASSERT_EQ(mkdir((fTemp / folder).c_str(), 0700), 0);
		ASSERT_TRUE(fLauncher.Start(
		    {kLauncher, "--launch-immediately"}, Environment(), fTemp / "at-spi.log"));
	}

	void TearDown() override
	{
		for (pid_t pid : e2e::FindProcesses("bdeskbar-host", "BDESKBAR_HOST_LOG", HostLog()))
			kill(pid, SIGTERM);
		WaitUntil(
		    [&] {
			    return e2e::FindProcesses("bdeskbar-host", "BDESKBAR_HOST_LOG", HostLog()).empty();
		    },
		    10s);
		fLauncher.Stop();
		for (const char* name : {"at-spi2-registryd", "dbus-daemon"}) {
			for (pid_t pid : e2e::FindProcesses(name, "XDG_RUNTIME_DIR", fTemp / "runtime"))
				kill(pid, SIGTERM);
		}
	}

	// The program, its host and the clients: on the compositor and the
	// test's bus, without X and without a tray on the bus (the host shows
	// the icon in a window of its own).
	std::map<std::string, std::string> Environment() const
	{
		return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", Socket()}, {"BPLATFORM_BACKEND", ""},
		    {"XDG_RUNTIME_DIR", fTemp / "runtime"}, {"XDG_CONFIG_HOME", fTemp / "config"},
		    {"HOME", fTemp / "home"}, {"BDESKBAR_HOST_LOG", HostLog()}, {"BDESKBAR_HOST", ""},
		    {"DBUS_SESSION_BUS_ADDRESS", fBus.Address()}, {"AT_SPI_BUS_ADDRESS", ""},
		    {"BPLATFORM_COMMANDS", "record:" + (fTemp / "commands.log")}};
	}
	std::string HostLog() const { return fTemp / "host.log"; }

	void StartLullaway()
	{
		ASSERT_EQ(e2e::Run({LW_PROGRAM}, Environment(), fTemp / "lullaway.log", 30s), 0);
		ASSERT_TRUE(WaitUntil(
		    [&] {
			    return Text(HostLog()).find("accessibility: joined the accessibility bus") !=
			           std::string::npos;
		    },
		    20s))
		    << Text(HostLog());
	}

	// The window's objects as the client is told them; empty until it is
	// on the bus.
	std::vector<Placed> Extents(const std::string& title)
	{
		std::string out = fTemp / "extents.out";
		unlink(out.c_str());
		std::vector<Placed> objects;
		if (e2e::Run({kPython, LW_ATSPI_EXTENTS, title}, Environment(), out, 30s) != 0)
			return objects;
		std::istringstream in(Text(out));
		std::string line;
		while (std::getline(in, line)) {
			std::vector<std::string> parts;
			std::istringstream fields(line);
			std::string field;
			while (std::getline(fields, field, '|'))
				parts.push_back(field);
			if (parts.size() != 6 || parts[3].rfind("screen=", 0) != 0)
				continue;
			objects.push_back({std::stoi(parts[0]), parts[1], parts[2], Numbers(parts[3].substr(7)),
			    Numbers(parts[4].substr(7)), parts[5].substr(4)});
		}
		return objects;
	}

	std::vector<Placed> WaitForExtents(const std::string& title, const std::string& role)
	{
		std::vector<Placed> objects;
		WaitUntil(
		    [&] {
			    objects = Extents(title);
			    for (const Placed& object : objects) {
				    if (object.role == role)
					    return true;
			    }
			    return false;
		    },
		    30s);
		return objects;
	}

	void Do(const std::string& role, const std::string& name, const std::string& action)
	{
		ASSERT_EQ(e2e::Run({kPython, LW_E2E_ATSPI_CLIENT, "do", role, name, "0", action},
		              Environment(), fTemp / "client.out", 30s),
		    0)
		    << Text(fTemp / "client.out");
	}

	// The settings window, opened from the icon's menu through their
	// actions; its objects once they are on the bus.
	std::vector<Placed> OpenSettings()
	{
		WaitForExtents(kTrayTitle, "push button");
		Do("push button", "Lullaway", "menu");
		EXPECT_TRUE(WaitUntil(
		    [&] {
			    return e2e::Run(
			               {kPython, LW_E2E_ATSPI_CLIENT, "do", "menu item", "Settings...", "0"},
			               Environment(), fTemp / "client.out", 30s) == 0;
		    },
		    20s))
		    << Text(fTemp / "client.out");
		return WaitForExtents(kSettingsTitle, "check box");
	}

	// Every object where the window's coordinates put it, in both
	// coordinate types, within the window.
	static void ExpectInside(const std::vector<Placed>& objects)
	{
		ASSERT_FALSE(objects.empty());
		const std::vector<int>& window = objects[0].screen;
		ASSERT_EQ(window.size(), 4u);
		EXPECT_EQ(window[0], 0);
		EXPECT_EQ(window[1], 0);
		for (const Placed& object : objects) {
			EXPECT_EQ(object.screen, object.window) << object.role << " " << object.name;
			ASSERT_EQ(object.screen.size(), 4u);
			EXPECT_GE(object.screen[0], 0) << object.role << " " << object.name;
			EXPECT_GE(object.screen[1], 0) << object.role << " " << object.name;
			EXPECT_LE(object.screen[0] + object.screen[2], window[2]) << object.name;
			EXPECT_LE(object.screen[1] + object.screen[3], window[3]) << object.name;
		}
	}

	static const Placed* Named(const std::vector<Placed>& objects, const std::string& name)
	{
		auto found = std::find_if(objects.begin(), objects.end(),
		    [&](const Placed& object) { return object.name == name; });
		return found != objects.end() ? &*found : nullptr;
	}

	e2e::TempDir fTemp{"lw-wayland-extents"};
	testsupport::PrivateBus fBus;
	e2e::Process fLauncher;
};

class WaylandExtentsTest : public ExtentsTest, public testing::WithParamInterface<int> {
protected:
	std::string MissingCompositor() const override { return SwaySession::Missing(); }
	bool StartCompositor() override { return fSway.Start(GetParam()); }
	std::string Socket() const override { return fSway.SocketPath(); }

	// What every window's objects must show: the window at the origin with
	// the size the compositor shows it at (in the surface's units, whatever
	// the output's scale), and every object where the window's coordinates
	// put it, in both coordinate types.
	void ExpectWindowRelative(const std::vector<Placed>& objects, const std::string& title)
	{
		ASSERT_NO_FATAL_FAILURE(ExpectInside(objects));
		// The tray's own window is a layer surface, which sway does not
		// list among its toplevels.
		std::optional<waylandtest::Toplevel> shown;
		ASSERT_TRUE(WaitUntil(
		    [&] {
			    shown = title == kTrayTitle ? fSway.FindStatusIcon() : fSway.Find(title);
			    return shown.has_value();
		    },
		    20s));
		EXPECT_EQ(objects[0].screen, (std::vector<int>{0, 0, shown->width, shown->height}))
		    << title << " shows at " << shown->x << "," << shown->y;
	}

	SwaySession fSway;
};

TEST_P(WaylandExtentsTest, TheTrayAndTheSettingsWindowAreToldInTheirOwnCoordinates)
{
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	std::vector<Placed> tray = WaitForExtents(kTrayTitle, "push button");
	ExpectWindowRelative(tray, kTrayTitle);

	// The settings window, opened from the icon's menu through their actions.
	std::vector<Placed> settings = OpenSettings();
	ExpectWindowRelative(settings, kSettingsTitle);
	EXPECT_EQ(settings[0].screen, (std::vector<int>{0, 0, 401, 301}));
	// An object inside is told at its offset in the window, and a point in
	// screen coordinates finds the object there.
	auto box = std::find_if(settings.begin(), settings.end(),
	    [](const Placed& object) { return object.name == "Enable Micro Pause"; });
	ASSERT_NE(box, settings.end());
	EXPECT_GT(box->screen[0], 0);
	EXPECT_GT(box->screen[1], 0);
	EXPECT_EQ(box->hit, "check box:Enable Micro Pause");
	auto tab = std::find_if(settings.begin(), settings.end(),
	    [](const Placed& object) { return object.name == "Rest Break"; });
	ASSERT_NE(tab, settings.end());
	EXPECT_GT(tab->screen[0], 0);
	EXPECT_EQ(tab->hit, "page tab:Rest Break");
}

INSTANTIATE_TEST_SUITE_P(Wayland, WaylandExtentsTest, ::testing::Values(1, 2),
    [](const ::testing::TestParamInfo<int>& scale) {
	    return "Scale" + std::to_string(scale.param);
    });

// weston draws no title bars: the settings window wears the platform's
// own frame, a tab above and a border around the canvas, all of it the
// window the compositor places, and the canvas inside it.
class WestonExtentsTest : public ExtentsTest {
protected:
	std::string MissingCompositor() const override { return waylandtest::WestonSession::Missing(); }
	bool StartCompositor() override { return fWeston.Start(); }
	std::string Socket() const override { return fWeston.SocketPath(); }

	waylandtest::WestonSession fWeston;
};

TEST_F(WestonExtentsTest, AWindowInThePlatformsOwnFrameIsToldWithItsFrame)
{
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	std::vector<Placed> settings = OpenSettings();
	ASSERT_NO_FATAL_FAILURE(ExpectInside(settings));
	ASSERT_GE(settings.size(), 2u);
	// The window's view fills the canvas, which lies inside the frame's
	// border, below its tab.
	const std::vector<int>& window = settings[0].screen;
	const std::vector<int>& canvas = settings[1].screen;
	ASSERT_EQ(canvas.size(), 4u);
	EXPECT_EQ(canvas[2], 401);
	EXPECT_EQ(canvas[3], 301);
	const int border = canvas[0];
	EXPECT_GT(border, 0);
	EXPECT_GT(canvas[1], border) << "no tab above the canvas";
	EXPECT_EQ(window, (std::vector<int>{0, 0, 401 + 2 * border, canvas[1] + 301 + border}));
	const Placed* box = Named(settings, "Enable Micro Pause");
	ASSERT_NE(box, nullptr);
	EXPECT_GT(box->screen[0], canvas[0]);
	EXPECT_GT(box->screen[1], canvas[1]);
	EXPECT_EQ(box->hit, "check box:Enable Micro Pause");
}

} // namespace
