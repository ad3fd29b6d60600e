// The display connection as a source of an event loop: what the process
// hears when its X server goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <platform/DisplayLost.h>
#include <platform/X11.h>

#include <interface/Backend.h>
#include "BoundedWait.h"
#include "MissingTool.h"
#include "X11TestSupport.h"

using namespace std::chrono_literals;

namespace {

// Notes the report and then answers it as every application does.
class ReportedApp : public BApplication {
public:
	ReportedApp() : BApplication("application/x-vnd.lw-display-lost-test") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == platform::kDisplayLost)
			fReported = true;
		BApplication::MessageReceived(message);
	}
	std::atomic<bool> fReported{false};
};

TEST(X11ConnectionTest, ALostDisplayIsReportedToTheApplicationWhichQuits)
{
	if (!x11test::Xvfb::Available())
		LW_MISSING_TOOL("Xvfb is not installed");
	x11test::Xvfb server;
	ASSERT_TRUE(server.Start(320, 240));
	ReportedApp app;
	std::unique_ptr<platform::Backend> backend =
	    platform::CreateX11Backend(server.Display().c_str());
	ASSERT_NE(backend, nullptr);
	std::atomic<bool> ended{false};
	std::thread running([&] {
		app.Run();
		ended = true;
	});
	// The process itself goes on: nothing kills it, the application ends.
	server.Stop();
	EXPECT_TRUE(testsupport::WaitUntil([&] { return ended.load(); }, 10s));
	if (!ended)
		app.PostMessage(B_QUIT_REQUESTED);
	running.join();
	EXPECT_TRUE(app.fReported);
	backend.reset();
}

} // namespace
