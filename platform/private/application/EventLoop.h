// The process's event loop: one thread that waits on every descriptor the
// process serves (the tray host's socket and its clients, a bus, the display
// connection, the leaving signals) and on the deadlines of its timers, and
// hands each ready one to its handler, one at a time. No source waits for
// another: a handler only does what its descriptor has ready and returns.
// Loopers (windows) keep threads of their own; what reaches the loop from
// them comes through Post().
//
// Watch(), SetEvents(), Unwatch(), AddPrepare(), AddSource(), AddTimer(),
// CancelTimer() and WatchSignals() are called on the loop's thread (from
// handlers) or before Run(). Post() and Quit() may be called from any
// thread; what is posted runs on the loop's thread, in order.
//
// Time is the platform's clock, system_time(): timers and prepare hooks
// give absolute deadlines on it. On the virtual clock of tests a deadline
// passes only when the test advances the clock, which wakes every loop
// (ClockMoved()); the loop then never waits for time in real time.
//
// Before each wait the loop calls every prepare hook: a hook may change the
// events it watches and gives the latest time (or B_INFINITE_TIMEOUT) by
// which the loop must call it again. A source whose descriptors change from
// one wait to the next (the session bus of the StatusNotifierItem presenter)
// is one AddSource(): it adds its pollfds and its timeout before each wait
// and is dispatched after each.
#pragma once

#include <poll.h>
#include <signal.h>

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <OS.h>
#include <SupportDefs.h>

namespace platform {

class EventLoop {
public:
	using Handler = std::function<void(short revents)>;
	using Prepare = std::function<bigtime_t(bigtime_t now)>;
	using Task = std::function<void()>;
	using TimerId = uint64;

	EventLoop();
	~EventLoop();
	EventLoop(const EventLoop&) = delete;
	EventLoop& operator=(const EventLoop&) = delete;

	// Calls handler(revents) whenever fd is ready for events (POLLIN,
	// POLLOUT; POLLERR and POLLHUP always count). One handler per fd; the
	// caller keeps the fd and closes it after Unwatch().
	void Watch(int fd, short events, Handler handler);
	void SetEvents(int fd, short events);
	void Unwatch(int fd);
	// Returns the hook's id, for RemovePrepare().
	int32 AddPrepare(Prepare prepare);
	void RemovePrepare(int32 id);
	struct Source {
		// Appends what to wait on; returns the longest wait in
		// milliseconds, -1 for no limit.
		std::function<int(std::vector<pollfd>* fds)> prepare;
		// After every wait, whatever woke it.
		std::function<void()> dispatch;
	};
	void AddSource(Source source);

	// Runs `task` once the platform's clock has reached `deadline`. Timers
	// run in deadline order, those with one deadline in the order they
	// were added.
	TimerId AddTimer(bigtime_t deadline, Task task);
	// The timer does not run (nothing happens if it ran already).
	void CancelTimer(TimerId id);

	// Calls handler(signal) on the loop's thread for each of `signals` that
	// arrives, read through a signalfd. The caller blocks these signals in
	// every thread of the process first (before it starts any), or they
	// are delivered the usual way instead.
	status_t WatchSignals(const sigset_t& signals, std::function<void(int signal)> handler);

	// Runs until Quit(); a Quit() that came before Run() ends it at once.
	void Run();
	void Quit();
	void Post(Task work);

	// The platform's clock (system_time()): the loop's time.
	static bigtime_t Now();
	// The clock jumped (a test advanced the virtual clock): every loop
	// looks at its deadlines again.
	static void ClockMoved();

private:
	struct Entry {
		short events;
		uint64 serial;
		Handler handler;
	};

	void _Wake();
	void _RunPosted();
	void _RunTimers(bigtime_t now);
	bigtime_t _NextDeadline(bigtime_t now);
	bool _Quitting();
	void _ReadSignals();

	std::map<int, Entry> fEntries;
	std::map<int32, Prepare> fPrepares;
	int32 fNextPrepare = 1;
	std::vector<Source> fSources;
	// Keyed by deadline, then by the order they were added.
	std::map<std::pair<bigtime_t, TimerId>, Task> fTimers;
	TimerId fNextTimer = 1;
	uint64 fNextSerial = 1;
	int fWakeFd = -1;
	int fSignalFd = -1;
	std::function<void(int signal)> fSignalHandler;
	// What _RunPosted() runs now, the loop's thread's own.
	std::vector<Task> fRunning;

	std::mutex fLock; // guards what other threads touch
	std::vector<Task> fPosted;
	bool fQuit = false;
};

} // namespace platform
