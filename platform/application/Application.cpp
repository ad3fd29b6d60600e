/*
 * Runs the application's message loop on the thread that calls Run(), which returns only when the
 * loop has ended. Ready and quit messages addressed to the application become hook calls in
 * DispatchMessage(); the rest goes on to BLooper.
 */
#include <Application.h>

#include <cstring>

#include <AppDefs.h>
#include <Message.h>
#include <platform/DisplayLost.h>

BApplication* be_app = nullptr;

namespace {

bool IsValidSignature(const char* signature)
{
	// Needs at least one character after the 12 of the prefix, so valid lengths are 13 to 255.
	return signature != nullptr && strncmp(signature, "application/", 12) == 0 &&
	       strlen(signature) > 12 && strlen(signature) < 256;
}

} // namespace

BApplication::BApplication(const char* signature) : BApplication(signature, nullptr) {}

BApplication::BApplication(const char* signature, status_t* error)
    : BLooper("application"), fSignature(signature)
{
	// Keeps the looper code from deleting this object when the loop ends.
	fDeleteOnQuit = false;
	fInitStatus = IsValidSignature(signature) ? B_OK : B_BAD_VALUE;
	if (error != nullptr)
		*error = fInitStatus;
	be_app = this;
}

BApplication::~BApplication()
{
	if (be_app == this)
		be_app = nullptr;
}

thread_id BApplication::Run()
{
	if (fRunning)
		return B_ALREADY_RUNNING;
	fRunning = true;
	// Queued before the loop starts, so messages posted earlier are handled ahead of ReadyToRun().
	PostMessage(B_READY_TO_RUN);
	_RunOnThisThread();
	fRunning = false;
	return Thread();
}

void BApplication::Quit()
{
	BLooper::Quit();
}

bool BApplication::QuitRequested()
{
	return true;
}

void BApplication::ReadyToRun() {}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler == this) {
		switch (message->what) {
			case B_READY_TO_RUN:
				ReadyToRun();
				return;
			case B_QUIT_REQUESTED:
				if (QuitRequested())
					Quit();
				return;
		}
	}
	BLooper::DispatchMessage(message, handler);
}

void BApplication::MessageReceived(BMessage* message)
{
	switch (message->what) {
		// Posted rather than quitting directly, so QuitRequested() still decides.
		case platform::kDisplayLost:
			// Nothing the program shows can be seen any more.
			PostMessage(B_QUIT_REQUESTED);
			return;
	}
	BLooper::MessageReceived(message);
}
