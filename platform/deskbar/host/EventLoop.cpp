/*
 * Runs callbacks on one thread around poll(). Each turn of Run() runs posted work, asks the
 * prepare hooks for deadlines, polls the watched descriptors together with those the sources
 * append, then dispatches the sources and lastly the ready handlers. Post() and Quit() change
 * state under fLock and write to an eventfd, which ends a wait in progress.
 */
#include "EventLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "MonotonicClock.h"

namespace {

// The longest single wait; a hook that wants none gets woken this often.
constexpr bigtime_t kLongestWait = 3600LL * 1000000;

} // namespace

EventLoop::EventLoop()
{
	fWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fWakeFd >= 0) {
		// Reading resets the eventfd's counter, however many wakes it holds; left unread, it would
		// make every poll() return at once.
		Watch(fWakeFd, POLLIN, [this](short) {
			uint64 count;
			[[maybe_unused]] ssize_t got = read(fWakeFd, &count, sizeof(count));
		});
	}
}

EventLoop::~EventLoop()
{
	if (fWakeFd >= 0)
		close(fWakeFd);
}

bigtime_t EventLoop::Now()
{
	return platform::MonotonicNow();
}

void EventLoop::Watch(int fd, short events, Handler handler)
{
	// Watching an fd again replaces its entry under a new serial, so readiness already polled for
	// the old entry is dropped.
	fEntries[fd] = Entry{events, fNextSerial++, std::move(handler)};
}

void EventLoop::SetEvents(int fd, short events)
{
	auto found = fEntries.find(fd);
	if (found != fEntries.end())
		found->second.events = events;
}

void EventLoop::Unwatch(int fd)
{
	fEntries.erase(fd);
}

void EventLoop::AddPrepare(Prepare prepare)
{
	fPrepares.push_back(std::move(prepare));
}

void EventLoop::AddSource(Source source)
{
	fSources.push_back(std::move(source));
}

void EventLoop::Quit()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fQuit = true;
	}
	_Wake();
}

void EventLoop::Post(std::function<void()> work)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fPosted.push_back(std::move(work));
	}
	_Wake();
}

void EventLoop::_Wake()
{
	uint64 one = 1;
	[[maybe_unused]] ssize_t written = write(fWakeFd, &one, sizeof(one));
}

void EventLoop::_RunPosted()
{
	std::vector<std::function<void()>> posted;
	{
		std::lock_guard<std::mutex> lock(fLock);
		// Swapped out so that work runs unlocked and may itself call Post(); what it adds runs on
		// the next turn.
		posted.swap(fPosted);
	}
	for (auto& work : posted)
		work();
}

int EventLoop::_Timeout(bigtime_t now)
{
	bigtime_t until = now + kLongestWait;
	for (Prepare& prepare : fPrepares) {
		bigtime_t wanted = prepare(now);
		if (wanted < until)
			until = wanted;
	}
	// A deadline already reached polls without blocking. Otherwise 1500 microseconds left give
	// (1500 + 999) / 1000 = 2 ms.
	if (until <= now)
		return 0;
	// Rounded up: waking early would only spin.
	return static_cast<int>((until - now + 999) / 1000);
}

void EventLoop::Run()
{
	std::vector<pollfd> fds;
	std::vector<uint64> serials;
	for (;;) {
		_RunPosted();
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fQuit)
				return;
		}
		int timeout = _Timeout(Now());
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fQuit)
				return;
		}
		fds.clear();
		serials.clear();
		for (const auto& [fd, entry] : fEntries) {
			fds.push_back(pollfd{fd, entry.events, 0});
			serials.push_back(entry.serial);
		}
		// Sources append after this point, so only the first watched entries pair with serials.
		const size_t watched = fds.size();
		for (Source& source : fSources) {
			int wanted = source.prepare(&fds);
			if (wanted >= 0 && (timeout < 0 || wanted < timeout))
				timeout = wanted;
		}
		int ready = poll(fds.data(), fds.size(), timeout);
		if (ready < 0 && errno != EINTR)
			return;
		for (Source& source : fSources)
			source.dispatch();
		if (ready <= 0)
			continue;
		for (size_t i = 0; i < watched; i++) {
			if (fds[i].revents == 0)
				continue;
			// A handler may have closed this fd and a new one taken its
			// number: only the entry that was waited on is called.
			auto found = fEntries.find(fds[i].fd);
			if (found == fEntries.end() || found->second.serial != serials[i])
				continue;
			// Copied because the handler may unwatch its own fd, which destroys the stored one
			// while it runs.
			Handler handler = found->second.handler;
			handler(fds[i].revents);
		}
	}
}
