// The address of a handler or a looper. It holds tokens, never pointers: a
// message sent to a target that is gone fails with an error and touches no
// freed memory.
#pragma once

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;
class BMessenger;

namespace platform {
class TimerService;
status_t SendPlatformMessage(const BMessenger& target, const BMessage& message);
} // namespace platform

class BMessenger {
public:
	BMessenger() = default;
	// Targets the handler, in whatever looper it belongs to at the time of
	// each send; or the looper itself (its preferred handler) when handler
	// is null and looper is given.
	BMessenger(
	    const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);
	BMessenger(const BMessenger& other) = default;
	BMessenger& operator=(const BMessenger& other) = default;
	~BMessenger() = default;

	// Queues a copy of the message for the target's thread. B_BAD_HANDLER
	// when the target is gone or belongs to no looper.
	status_t SendMessage(
	    const BMessage* message, BHandler* replyTo = nullptr, bigtime_t timeout = -1) const;
	status_t SendMessage(uint32 what, BHandler* replyTo = nullptr) const;

	bool IsValid() const;
	bool IsTargetLocal() const { return true; }
	// The target handler and its looper if both still exist (pointers that
	// are only safe to use on the looper's thread).
	BHandler* Target(BLooper** looper) const;
	bool LockTarget() const;

	bool operator==(const BMessenger& other) const
	{
		return fHandlerToken == other.fHandlerToken && fLooperToken == other.fLooperToken;
	}
	bool operator!=(const BMessenger& other) const { return !(*this == other); }

private:
	// The timer service resolves a runner's target once for each post, to
	// know which looper's thread serves the runner.
	friend class platform::TimerService;
	// And so does a send of the platform's own work (a private header).
	friend status_t platform::SendPlatformMessage(const BMessenger&, const BMessage&);

	int32 fHandlerToken = -1;
	int32 fLooperToken = -1;
};
