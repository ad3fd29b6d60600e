// The queue of one looper, shared between the looper and everyone who posts
// to it. It outlives the looper (messengers and the looper's own thread hold
// it), is closed when the looper goes, and keeps the count of busy loopers
// that the virtual clock waits on.
//
// Each message is of a kind (LooperPrivate.h): while the looper's thread
// waits for an answer inside a handler, it takes the platform's messages
// from the queue and hands them to the looper's dispatcher, and leaves the
// program's where they are. It then counts as busy only while it has some of
// the platform's work to do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <Message.h>
#include <SupportDefs.h>

#include <application/LooperPrivate.h>

#include "LooperLock.h"

namespace platform {

class LooperPort {
public:
	struct Entry {
		std::unique_ptr<BMessage> message;
		int32 handlerToken; // -1: the looper's preferred handler
		// The message runner that posted it (its token), or 0.
		int32 runner = 0;
		MessageKind kind = MessageKind::kProgram;
	};

	// Queues a message; B_BAD_PORT_ID-like B_BAD_HANDLER once closed.
	status_t Post(std::unique_ptr<BMessage> message, int32 handlerToken, int32 runner = 0,
	    MessageKind kind = MessageKind::kProgram);
	// Drops the messages that the runner posted and that still wait in the
	// queue; returns how many. One being handled is not in the queue.
	size_t Withdraw(int32 runner);

	// Marks the port as served by a running thread.
	void Start();
	// Blocks until a message is there (true) or the port was closed (false).
	// The caller is busy from then until Done(). While it waits, the thread
	// serves the deadlines of the runners aimed at this port.
	bool Take(Entry* entry);
	// The runners aimed at this port changed: look at their deadlines again
	// before waiting.
	void PokeTimers();
	void Done();
	// Drops everything queued; nothing more can be posted. Wakes the taker.
	void Close();
	// The serving thread is gone; wakes whoever waits in WaitStopped().
	void MarkStopped();
	void WaitStopped();
	bool IsClosed() const;
	bool IsRunning() const;

	// While a looper's thread waits for an answer it counts as idle, but for
	// the platform's work queued for it.
	void SetWaiting(bool waiting);
	bool IsWaiting() const;
	// How the looper's thread handles one message while it waits; set by
	// that thread while it runs the loop, cleared (null) when it ends.
	void SetDispatcher(std::function<void(Entry&)> dispatcher);
	// For the serving thread, between SetWaiting(true) and the answer:
	// hands the platform's messages, one at a time in the order they came,
	// to the dispatcher until `answered` is set (the one who sets it calls
	// SetWaiting(false) next, which wakes the thread) or the port closes.
	// Returns at once without a dispatcher.
	void ServeWhileWaiting(const std::atomic<bool>& answered);

	size_t QueueLength() const;

	// The looper's lock, which lives as long as the port.
	LooperLock& TargetLock() { return fTargetLock; }
	// For tests: the thread sleeps in Take() with nothing left to do, no
	// message queued and its deadlines served, until a message or its next
	// deadline comes.
	bool IsAsleep() const;

private:
	LooperLock fTargetLock;
	void _UpdateBusy();

	mutable std::mutex fLock;
	std::condition_variable fWake;
	std::condition_variable fStoppedCondition;
	std::deque<Entry> fQueue;
	bool fRunning = false;
	bool fDispatching = false;
	int32 fWaiting = 0;
	bool fClosed = false;
	bool fStopped = false;
	bool fCountedBusy = false;
	bool fTimersChanged = true;
	bool fAsleep = false;
	// The platform's messages among those queued, and how many of them the
	// thread is handling inside its waits now.
	size_t fPlatformQueued = 0;
	int32 fServingPlatform = 0;
	std::function<void(Entry&)> fDispatcher;
	// Steady-clock microseconds of the next claimed deadline.
	std::optional<bigtime_t> fTimerWake;
};

// The port of the looper whose thread this is, or null.
LooperPort* CurrentPort();
void SetCurrentPort(LooperPort* port);

// Global count of busy loopers.
void AddBusy(int32 delta);

} // namespace platform
