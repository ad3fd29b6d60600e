/*
 * Runs a small application through its message loop to show that a refused quit request leaves it
 * running and an accepted one ends it; a second case reads a signature error from the
 * constructor's status argument.
 */
#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Application.h>

namespace {

class TestApp : public BApplication {
public:
	TestApp() : BApplication("application/x-vnd.test-app") {}
	void ReadyToRun() override
	{
		readyCount++;
		PostMessage(B_QUIT_REQUESTED); // refused once, then accepted
		PostMessage(B_QUIT_REQUESTED);
		PostMessage('late');
	}
	// The first call makes quitAsked 1 and returns false; the second makes it 2 and returns true.
	bool QuitRequested() override { return ++quitAsked >= 2; }
	void MessageReceived(BMessage* message) override { lastCode = message->what; }

	int readyCount = 0;
	int quitAsked = 0;
	uint32 lastCode = 0;
};

} // namespace

TEST(Application, RunsReadyToRunThenEndsOnAnAcceptedQuitRequest)
{
	TestApp app;
	EXPECT_EQ(be_app, &app);
	EXPECT_EQ(app.InitCheck(), B_OK);
	app.Run();
	EXPECT_EQ(app.readyCount, 1);
	EXPECT_EQ(app.quitAsked, 2);
	EXPECT_EQ(app.lastCode, 0u); // the loop ended before 'late'
}

TEST(Application, RefusesASignatureThatIsNotAnApplications)
{
	status_t error = B_OK;
	BApplication app("text/plain", &error);
	EXPECT_EQ(error, B_BAD_VALUE);
}
