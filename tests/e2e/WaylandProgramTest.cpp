// Lullaway in a Wayland session without Xwayland: a headless sway with
// `xwayland disable`, no DISPLAY and no backend asked for. The host chooses
// the compositor by itself and shows its icon's own window there (no panel
// runs), and leaves with its socket when the compositor is killed, as it
// leaves when the X server goes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "SwaySession.h"
#include "XClient.h"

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
	// The icon's own window, in the output's top right corner.
	std::optional<waylandtest::Toplevel> icon;
	EXPECT_TRUE(WaitUntil([&] { return (icon = sway.FindStatusIcon()).has_value(); }, 30s))
	    << said();
	ASSERT_TRUE(icon.has_value());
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

// The display a tray host runs on, and how it is taken away.
class LostDisplay {
public:
	virtual ~LostDisplay() = default;
	virtual bool Start() = 0;
	// Over the test's own environment.
	virtual std::map<std::string, std::string> Environment() const = 0;
	virtual bool IconShows() = 0;
	virtual void Kill() = 0;
	virtual std::string Log() const { return ""; }
};

class LostXServer : public LostDisplay {
public:
	bool Start() override
	{
		if (!fXvfb.Start())
			return false;
		fX = e2e::XClient::Connect(fXvfb.Display());
		return fX != nullptr;
	}
	std::map<std::string, std::string> Environment() const override
	{
		return {{"DISPLAY", fXvfb.Display()}, {"WAYLAND_DISPLAY", ""}};
	}
	bool IconShows() override { return fX->FindViewable("Deskbar tray").has_value(); }
	void Kill() override
	{
		fX.reset();
		fXvfb.Stop();
	}

private:
	e2e::Xvfb fXvfb;
	std::unique_ptr<e2e::XClient> fX;
};

class LostCompositor : public LostDisplay {
public:
	bool Start() override { return fSway.Start(); }
	std::map<std::string, std::string> Environment() const override
	{
		return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", fSway.SocketPath()}};
	}
	bool IconShows() override { return fSway.FindStatusIcon().has_value(); }
	void Kill() override { fSway.Stop(); }
	std::string Log() const override { return fSway.Log(); }

private:
	waylandtest::SwaySession fSway;
};

struct DisplayCase {
	const char* name;
	const char* said; // the host's one line when its display goes
};

// How CTest lists the case.
void PrintTo(const DisplayCase& display, std::ostream* out)
{
	*out << display.name;
}

class DisplayGoneTest : public ::testing::TestWithParam<DisplayCase> {};

// The tray host in the foreground, its item added by the program; its
// display goes (the X server or the compositor killed): the host leaves
// with the same exit status on both, its socket with it, says so in one
// line, and still remembers the item for the next login.
TEST_P(DisplayGoneTest, TheHostLeavesRememberingItsItems)
{
	const DisplayCase& display = GetParam();
	std::unique_ptr<LostDisplay> session;
	if (std::string(display.name) == "X11") {
		if (!e2e::Xvfb::Available())
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		session = std::make_unique<LostXServer>();
	} else {
		std::string missing = waylandtest::SwaySession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		session = std::make_unique<LostCompositor>();
	}
	ASSERT_TRUE(session->Start()) << session->Log();
	e2e::TempDir folder("lw-e2e-display-gone");
	const std::string runtime = folder / "runtime";
	const std::string config = folder / "config";
	const std::string log = folder / "host.log";
	ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
	ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
	std::map<std::string, std::string> environment = {{"BPLATFORM_BACKEND", ""},
	    {"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", config}, {"BDESKBAR_HOST_LOG", ""},
	    {"BDESKBAR_HOST", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""},
	    {"BPLATFORM_COMMANDS", "record:" + (folder / "commands.log")}};
	for (const auto& [name, value] : session->Environment())
		environment[name] = value;
	auto said = [&] {
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(log);
		return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
	};

	e2e::Process host;
	ASSERT_TRUE(host.Start({LW_E2E_HOST, "--foreground"}, environment, log));
	const std::string socket = runtime + "/bplatform/deskbar";
	struct stat info;
	ASSERT_TRUE(WaitUntil([&] { return stat(socket.c_str(), &info) == 0 || !host.Running(); }))
	    << said();
	ASSERT_EQ(e2e::Run({LW_E2E_PROGRAM}, environment, folder / "lullaway.log", 30s), 0);
	EXPECT_TRUE(WaitUntil([&] { return session->IconShows(); }, 30s)) << said();
	const std::string listPath = config + "/bdeskbar-host/items";
	std::optional<std::vector<uint8_t>> remembered = e2e::ReadFile(listPath);
	ASSERT_TRUE(remembered.has_value()) << "the host remembers nothing";

	session->Kill();
	std::optional<int> status = host.Wait(20s);
	ASSERT_TRUE(status.has_value()) << "the tray host stays without its display";
	EXPECT_EQ(*status, 0);
	EXPECT_NE(stat(socket.c_str(), &info), 0) << "the host's socket stayed";
	EXPECT_EQ(e2e::ReadFile(listPath), remembered) << "the host forgot its item";
	const std::string text = said();
	const size_t first = text.find(display.said);
	EXPECT_NE(first, std::string::npos) << text;
	EXPECT_EQ(text.find(display.said, first + 1), std::string::npos) << "said twice:\n" << text;
	EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Display, DisplayGoneTest,
    ::testing::Values(DisplayCase{"X11", "the X display went away"},
        DisplayCase{"Wayland", "the Wayland compositor went away"}),
    [](const ::testing::TestParamInfo<DisplayCase>& test) { return std::string(test.param.name); });

} // namespace
