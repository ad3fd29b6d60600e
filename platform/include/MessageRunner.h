// Posts a copy of a message to a target at a fixed interval.
//
// Deadlines are absolute, start + k x interval, so posts never drift. The
// target is held weakly: a target that is gone is simply not reached. Once
// the runner is deleted nothing more is posted, even for a deadline that has
// already passed, and its posts that still wait unhandled in the target
// looper's queue are withdrawn: a runner made in its place starts a fresh
// run, with no posts of the old one left to count (a looper that was held
// up, waiting in an alert, may have many queued). The message being handled
// when the runner is deleted is not withdrawn; nor is anything posted
// before the target moved to another looper.
#pragma once

#include <Message.h>
#include <Messenger.h>
#include <SupportDefs.h>

class BMessageRunner {
public:
	BMessageRunner(
	    BMessenger target, const BMessage* message, bigtime_t interval, int32 count = -1);
	BMessageRunner(
	    BMessenger target, const BMessage& message, bigtime_t interval, int32 count = -1);
	~BMessageRunner();

	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

	// B_OK when the runner is armed; B_BAD_VALUE for no message, an interval
	// of zero or less, or a count of zero; B_NO_MORE_PORTS-like errors when
	// the timer service cannot take it.
	status_t InitCheck() const { return fInitStatus; }

	status_t SetInterval(bigtime_t interval);
	status_t SetCount(int32 count);
	status_t GetInfo(bigtime_t* interval, int32* count) const;

	// Sends one message `count` times at `interval`, without keeping a runner.
	static status_t StartSending(
	    BMessenger target, const BMessage* message, bigtime_t interval, int32 count);

private:
	void _Init(BMessenger target, const BMessage* message, bigtime_t interval, int32 count);

	int32 fToken = -1;
	status_t fInitStatus = B_NO_INIT;
};
