// Lullaway in a Wayland session without Xwayland: a headless sway with
// `xwayland disable`, no DISPLAY and no backend asked for. The host chooses
// the compositor by itself and shows its icon's own window there (no panel
// runs), and leaves with its socket when the compositor is killed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "SwaySession.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;

namespace {

TEST(WaylandProgramTest, TheProgramShowsOnTheCompositorAndLeavesWhenItIsKilled)
{
	std::string missing = waylandtest::SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	waylandtest::SwaySession sway;
	ASSERT_TRUE(sway.Start()) << sway.Log();
	e2e::TempDir folder("lw-e2e-wayland");
	const std::string runtime = folder / "runtime";
	const std::string config = folder / "config";
	const std::string log = folder / "host.log";
	ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
	ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
	const std::map<std::string, std::string> environment = {{"DISPLAY", ""},
	    {"WAYLAND_DISPLAY", sway.SocketPath()}, {"BPLATFORM_BACKEND", ""},
	    {"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", config}, {"BDESKBAR_HOST_LOG", log},
	    {"BDESKBAR_HOST", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""},
	    {"BPLATFORM_COMMANDS", "record:" + (folder / "commands.log")}};
	auto hosts = [&] { return e2e::FindProcesses("bdeskbar-host", "BDESKBAR_HOST_LOG", log); };
	auto said = [&] {
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(log);
		return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
	};

	e2e::Process program;
	ASSERT_TRUE(program.Start({LW_E2E_PROGRAM}, environment, folder / "program.log"));
	std::optional<waylandtest::Toplevel> icon;
	EXPECT_TRUE(WaitUntil([&] { return (icon = sway.Find("Deskbar tray")).has_value(); }, 30s))
	    << said();
	ASSERT_TRUE(icon.has_value());
	EXPECT_EQ(icon->appId, "lullaway");
	EXPECT_NE(said().find("display: wayland on"), std::string::npos) << said();
	ASSERT_EQ(hosts().size(), 1u);

	sway.Stop();
	EXPECT_TRUE(WaitUntil([&] { return hosts().empty(); }, 20s))
	    << "the tray host stays without its compositor";
	struct stat info;
	EXPECT_NE(stat((runtime + "/bplatform/deskbar").c_str(), &info), 0)
	    << "the host's socket stayed";
	EXPECT_NE(said().find("the Wayland compositor went away"), std::string::npos) << said();
	EXPECT_TRUE(program.Wait(20s).has_value()) << "the program stays without its tray";
}

} // namespace
