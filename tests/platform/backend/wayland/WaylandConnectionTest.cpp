// The compositor connection as a source of an event loop: what the process
// hears when its compositor goes away, and a compositor that cannot be
// reached.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <platform/DisplayLost.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"

using namespace std::chrono_literals;

namespace {

// Notes the report and then answers it as every application does.
class ReportedApp : public BApplication {
public:
	ReportedApp() : BApplication("application/x-vnd.lw-compositor-lost-test") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == platform::kDisplayLost)
			fReported = true;
		BApplication::MessageReceived(message);
	}
	std::atomic<bool> fReported{false};
};

TEST(WaylandConnectionTest, ALostCompositorIsReportedToTheApplicationWhichQuits)
{
	std::string missing = waylandtest::SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	waylandtest::SwaySession sway;
	ASSERT_TRUE(sway.Start()) << sway.Log();
	ReportedApp app;
	std::unique_ptr<platform::Backend> backend =
	    platform::CreateWaylandBackend(sway.SocketPath().c_str());
	ASSERT_NE(backend, nullptr);
	EXPECT_STREQ(backend->Name(), "wayland");
	// The output's size is the screen's.
	EXPECT_EQ(backend->ScreenFrame(),
	    BRect(0, 0, waylandtest::SwaySession::kWidth - 1, waylandtest::SwaySession::kHeight - 1));
	std::atomic<bool> ended{false};
	std::thread running([&] {
		app.Run();
		ended = true;
	});
	// The process itself goes on: nothing kills it, the application ends.
	sway.Stop();
	EXPECT_TRUE(e2e::WaitUntil([&] { return ended.load(); }, 10s));
	if (!ended)
		app.PostMessage(B_QUIT_REQUESTED);
	running.join();
	EXPECT_TRUE(app.fReported);
	backend.reset();
}

TEST(WaylandConnectionTest, NoCompositorIsNoBackend)
{
	testsupport::TempDir folder("lw-no-compositor");
	const std::string socket = folder / "wayland-9";
	EXPECT_FALSE(platform::CanConnectCompositor(socket.c_str()));
	EXPECT_EQ(platform::CreateWaylandBackend(socket.c_str()), nullptr);
}

} // namespace
