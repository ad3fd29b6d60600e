// A message loop with its own thread and a FIFO queue.
//
// Run() starts the thread; the thread handles one message at a time while it
// holds the looper's lock, which is recursive for its owner. Quit() ends the
// loop; the looper is then deleted on its own thread, so its destructor runs
// there. A looper that was never run keeps what is posted to it until Run().
#pragma once

#include <memory>
#include <vector>

#include <Handler.h>
#include <Message.h>
#include <OS.h>
#include <SupportDefs.h>

class BMessage;
class BMessageQueue;

namespace platform {
class LooperLock;
class LooperPort;
class LooperPrivate;
} // namespace platform

class BLooper : public BHandler {
public:
	explicit BLooper(const char* name = nullptr);
	~BLooper() override;

	// Starts the looper's thread. Returns its id, or an error if it runs.
	virtual thread_id Run();
	// Ends the loop. On the looper's own thread the loop stops after the
	// current message and the looper is deleted; on another thread the call
	// waits until that has happened. Never called on a looper that is gone.
	virtual void Quit();
	virtual bool QuitRequested();

	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);
	status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = nullptr);
	status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	void MessageReceived(BMessage* message) override;
	BMessage* CurrentMessage() const { return fCurrentMessage; }
	BMessage* DetachCurrentMessage();

	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const { return static_cast<int32>(fHandlers.size()); }
	BHandler* HandlerAt(int32 index) const;
	BHandler* PreferredHandler() const { return fPreferred; }
	void SetPreferredHandler(BHandler* handler) { fPreferred = handler; }

	bool Lock();
	void Unlock();
	bool IsLocked() const;
	thread_id LockingThread() const;
	int32 CountLocks() const;

	thread_id Thread() const { return fThread; }
	bool IsRunning() const;

	static BLooper* LooperForThread(thread_id thread);

protected:
	// Runs the loop on the calling thread until it quits (BApplication).
	void _RunOnThisThread();
	// False for a looper whose loop ends without deleting it (BApplication,
	// whose Run() returns to its caller).
	bool fDeleteOnQuit = true;
	bool fQuitPending = false;

private:
	// The platform's own pieces reach the port through it (a private
	// header).
	friend class platform::LooperPrivate;

	void _Loop();
	void _DispatchOne(BMessage* message, int32 handlerToken);
	// Returns whether the handler detached the message.
	bool _DispatchNested(BMessage* message, int32 handlerToken);
	// Whether the looper takes a message for itself before DispatchMessage()
	// of any class sees it: a window's keys go to assistive technology
	// first.
	virtual bool _TakesFirst(BMessage* message, BHandler* handler);

	std::shared_ptr<platform::LooperPort> fPort;
	platform::LooperLock* fLock;
	std::vector<BHandler*> fHandlers;
	BHandler* fPreferred = nullptr;
	BMessage* fCurrentMessage = nullptr;
	thread_id fThread = -1;
	bool fDetached = false;
};
