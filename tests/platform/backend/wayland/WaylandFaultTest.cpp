// What the Wayland backend does on a compositor that misbehaves or offers
// little, shown on a stand-in compositor of the tests' own
// (StandInCompositor.cpp): a protocol error ends the connection with one
// line that names the interface, the application quits and the host ends
// without hanging; a compositor with only the globals every window needs
// still shows the windows, with no input.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <platform/DisplayLost.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "E2ESupport.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;

namespace {

std::string Text(const std::string& path)
{
	std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(path);
	return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The stand-in compositor, listening on a socket in a folder of its own.
class StandIn {
public:
	bool Start(bool refuseCommits)
	{
		std::vector<std::string> argv = {LW_STAND_IN_COMPOSITOR, SocketPath()};
		if (refuseCommits)
			argv.push_back("--refuse-commits");
		if (!fProcess.Start(argv, {}, fFolder / "stand-in.log"))
			return false;
		return WaitUntil([&] { return Said().find("ready\n") != std::string::npos; }, 10s);
	}
	std::string SocketPath() const { return fFolder / "wayland-stand-in"; }
	// What it printed: "ready", then what it showed or refused.
	std::string Said() const { return Text(fFolder / "stand-in.log"); }

private:
	e2e::TempDir fFolder{"lw-stand-in"};
	e2e::Process fProcess;
};

int ThreadCount()
{
	int count = 0;
	if (DIR* tasks = opendir("/proc/self/task")) {
		while (dirent* entry = readdir(tasks))
			count += entry->d_name[0] != '.' ? 1 : 0;
		closedir(tasks);
	}
	return count;
}

class ReportedApp : public BApplication {
public:
	ReportedApp() : BApplication("application/x-vnd.lw-protocol-error-test") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == platform::kDisplayLost)
			fReported = true;
		BApplication::MessageReceived(message);
	}
	std::atomic<bool> fReported{false};
};

TEST(WaylandFaultTest, AProtocolErrorIsLoggedWithItsInterfaceAndEndsTheConnection)
{
	StandIn standIn;
	ASSERT_TRUE(standIn.Start(true)) << standIn.Said();
	ReportedApp app;
	// A thread made and ended first, so that a sanitizer's own thread, made
	// with the process's second, is there before the count.
	std::thread([] {}).join();
	const int threadsBefore = ThreadCount();
	testing::internal::CaptureStderr();
	std::unique_ptr<platform::Backend> backend =
	    platform::CreateWaylandBackend(standIn.SocketPath().c_str());
	ASSERT_NE(backend, nullptr);
	std::atomic<bool> ended{false};
	std::thread running([&] {
		app.Run();
		ended = true;
	});
	// The window's first commit is refused.
	platform::NativeWindowSpec spec;
	spec.title = "Refused";
	spec.frame = BRect(0, 0, 99, 79);
	std::unique_ptr<platform::NativeWindow> window = backend->CreateWindow(spec);
	window->Show();
	EXPECT_TRUE(WaitUntil([&] { return ended.load(); }, 10s)) << standIn.Said();
	if (!ended)
		app.PostMessage(B_QUIT_REQUESTED);
	running.join();
	EXPECT_TRUE(app.fReported);
	// What the window asks for after the end goes nowhere, and the
	// connection's own thread ends with it.
	window->SetTitle("After the end");
	window.reset();
	backend.reset();
	const std::string log = testing::internal::GetCapturedStderr();
	EXPECT_NE(standIn.Said().find("refused wl_surface@"), std::string::npos) << standIn.Said();
	EXPECT_NE(log.find("protocol error 2 on wl_surface@"), std::string::npos) << log;
	EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, 10s))
	    << ThreadCount() << " threads, " << threadsBefore << " before";
}

// Without a seat there are no data devices: copied text stays in the process
// and pastes back from there, in either selection.
TEST(WaylandFaultTest, WithoutDataDevicesTheSelectionsLiveInTheProcess)
{
	StandIn standIn;
	ASSERT_TRUE(standIn.Start(false)) << standIn.Said();
	std::unique_ptr<platform::Backend> backend =
	    platform::CreateWaylandBackend(standIn.SocketPath().c_str());
	ASSERT_NE(backend, nullptr);
	for (platform::ClipboardKind kind :
	    {platform::ClipboardKind::kClipboard, platform::ClipboardKind::kPrimary}) {
		BString pasted;
		EXPECT_FALSE(backend->GetClipboardText(kind, &pasted));
		const char* text = kind == platform::ClipboardKind::kPrimary ? "primary" : "clipboard";
		backend->SetClipboardText(kind, text);
		EXPECT_TRUE(backend->GetClipboardText(kind, &pasted));
		EXPECT_STREQ(pasted.String(), text);
	}
}

// A tray host on the stand-in, run in the foreground as the test's child,
// and the program that puts its item there; no session bus, so the host
// shows the tray in a window of its own from its start.
class HostOnStandIn {
public:
	explicit HostOnStandIn(const StandIn& standIn)
	{
		mkdir(Runtime().c_str(), 0700);
		mkdir((fFolder / "config").c_str(), 0700);
		fEnvironment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", standIn.SocketPath()},
		    {"BPLATFORM_BACKEND", ""}, {"XDG_RUNTIME_DIR", Runtime()},
		    {"XDG_CONFIG_HOME", fFolder / "config"}, {"BDESKBAR_HOST_LOG", ""},
		    {"BDESKBAR_HOST", LW_HOST}, {"DBUS_SESSION_BUS_ADDRESS", ""},
		    {"BPLATFORM_COMMANDS", "record:" + (fFolder / "commands.log")}};
	}
	bool Start() { return fHost.Start({LW_HOST, "--foreground"}, fEnvironment, Log()); }
	bool Listening() const
	{
		struct stat info;
		return stat((Runtime() + "/bplatform/deskbar").c_str(), &info) == 0;
	}
	bool AddItem() { return fProgram.Start({LW_PROGRAM}, fEnvironment, fFolder / "program.log"); }
	std::string Log() const { return fFolder / "host.log"; }
	std::string Runtime() const { return fFolder / "runtime"; }
	e2e::Process& Host() { return fHost; }
	e2e::Process& Program() { return fProgram; }

private:
	e2e::TempDir fFolder{"lw-host-stand-in"};
	std::map<std::string, std::string> fEnvironment;
	e2e::Process fHost;
	e2e::Process fProgram;
};

TEST(WaylandFaultTest, TheHostEndsOnAProtocolErrorWithOneLineAndItsSocketRemoved)
{
	StandIn standIn;
	ASSERT_TRUE(standIn.Start(true)) << standIn.Said();
	HostOnStandIn host(standIn);
	ASSERT_TRUE(host.Start());
	// The tray's window is the host's first surface: its commit is refused.
	const std::optional<int> status = host.Host().Wait(20s);
	ASSERT_TRUE(status.has_value()) << "the host hangs after the protocol error\n"
	                                << Text(host.Log()) << standIn.Said();
	EXPECT_EQ(*status, 0);
	EXPECT_FALSE(host.Listening());
	const std::string log = Text(host.Log());
	EXPECT_NE(log.find("display: wayland on"), std::string::npos) << log;
	EXPECT_NE(log.find("the Wayland compositor ended the connection: protocol error 2 on "
	                   "wl_surface@"),
	    std::string::npos)
	    << log;
	EXPECT_EQ(log.find("went away"), std::string::npos) << log;
}

TEST(WaylandFaultTest, ACompositorWithOnlyTheWindowGlobalsShowsTheTrayWindow)
{
	StandIn standIn;
	ASSERT_TRUE(standIn.Start(false)) << standIn.Said();
	HostOnStandIn host(standIn);
	ASSERT_TRUE(host.Start());
	// No seat, no output, no layer shell, no decorations: the tray's own
	// window shows all the same, and nothing takes input.
	EXPECT_TRUE(
	    WaitUntil([&] { return standIn.Said().find("shown lullaway ") != std::string::npos; }, 20s))
	    << standIn.Said() << Text(host.Log());
	EXPECT_NE(standIn.Said().find(" Deskbar tray\n"), std::string::npos) << standIn.Said();
	// The program's item goes into it, and the program ends.
	ASSERT_TRUE(WaitUntil([&] { return host.Listening(); }, 20s)) << Text(host.Log());
	ASSERT_TRUE(host.AddItem());
	EXPECT_EQ(host.Program().Wait(20s), std::optional<int>(0)) << Text(host.Log());
	EXPECT_TRUE(host.Host().Running()) << Text(host.Log());
	// It still leaves as asked.
	kill(host.Host().Pid(), SIGTERM);
	const std::optional<int> status = host.Host().Wait(20s);
	ASSERT_TRUE(status.has_value()) << Text(host.Log());
	EXPECT_EQ(*status, 0);
	EXPECT_FALSE(host.Listening());
	const std::string log = Text(host.Log());
	EXPECT_EQ(log.find("Wayland compositor"), std::string::npos) << log;
}

} // namespace
