// The application object: a looper whose loop runs on the thread that calls
// Run(). There is one per program, reachable as be_app.
#pragma once

#include <Looper.h>
#include <String.h>

class BApplication : public BLooper {
public:
	explicit BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	~BApplication() override;

	status_t InitCheck() const { return fInitStatus; }
	const char* Signature() const { return fSignature.String(); }

	// Runs the loop on this thread; ReadyToRun() comes first. Returns when
	// the application quits, with its thread id.
	thread_id Run() override;
	void Quit() override;
	bool QuitRequested() override;
	virtual void ReadyToRun();
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	// platform::kDisplayLost (<platform/DisplayLost.h>) asks it to quit.
	void MessageReceived(BMessage* message) override;

private:
	BString fSignature;
	status_t fInitStatus = B_OK;
	bool fRunning = false;
};

extern BApplication* be_app;
