// The tray host's event loop: one thread that waits on every descriptor the
// host serves (its listening socket, each client's connection, a bus) and
// on their deadlines, and hands each ready one to its handler, one at a
// time. No source waits for another: a handler only does what its
// descriptor has ready and returns.
//
// Watch(), SetEvents(), Unwatch() and AddPrepare() are called on the loop's
// thread (from handlers) or before Run(). Post() and Quit() may be called
// from any thread; what is posted runs on the loop's thread, in order.
//
// Before each wait the loop calls every prepare hook: a hook may change the
// events it watches and gives the latest time (a CLOCK_MONOTONIC instant in
// microseconds, or B_INFINITE_TIMEOUT) by which the loop must call it again.
// A source whose descriptors change from one wait to the next (the session
// bus of the StatusNotifierItem presenter) is one AddSource(): it adds its
// pollfds and its timeout before each wait and is dispatched after each.
#pragma once

#include <poll.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <OS.h>
#include <SupportDefs.h>

class EventLoop {
public:
	using Handler = std::function<void(short revents)>;
	using Prepare = std::function<bigtime_t(bigtime_t now)>;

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
	void AddPrepare(Prepare prepare);
	struct Source {
		// Appends what to wait on; returns the longest wait in
		// milliseconds, -1 for no limit.
		std::function<int(std::vector<pollfd>* fds)> prepare;
		// After every wait, whatever woke it.
		std::function<void()> dispatch;
	};
	void AddSource(Source source);

	// Runs until Quit().
	void Run();
	void Quit();
	void Post(std::function<void()> work);

	// CLOCK_MONOTONIC in microseconds, the loop's time.
	static bigtime_t Now();

private:
	struct Entry {
		short events;
		uint64 serial;
		Handler handler;
	};

	void _Wake();
	void _RunPosted();
	int _Timeout(bigtime_t now);

	std::map<int, Entry> fEntries;
	std::vector<Prepare> fPrepares;
	std::vector<Source> fSources;
	uint64 fNextSerial = 1;
	int fWakeFd = -1;

	std::mutex fLock; // guards what other threads touch
	std::vector<std::function<void()>> fPosted;
	bool fQuit = false;
};
