#include <application/EventLoop.h>

#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <platform/VirtualClock.h>

#include <support/MonotonicClock.h>

namespace platform {

namespace {

// The longest single wait; a hook that wants none gets woken this often.
constexpr bigtime_t kLongestWait = 3600LL * 1000000;

// Every live loop, for ClockMoved().
std::mutex sLoopsLock;
std::set<EventLoop*>& Loops()
{
	static auto* loops = new std::set<EventLoop*>;
	return *loops;
}

} // namespace

EventLoop::EventLoop()
{
	fWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fWakeFd >= 0) {
		Watch(fWakeFd, POLLIN, [this](short) {
			uint64 count;
			[[maybe_unused]] ssize_t got = read(fWakeFd, &count, sizeof(count));
		});
	}
	std::lock_guard<std::mutex> lock(sLoopsLock);
	Loops().insert(this);
}

EventLoop::~EventLoop()
{
	{
		std::lock_guard<std::mutex> lock(sLoopsLock);
		Loops().erase(this);
	}
	if (fSignalFd >= 0)
		close(fSignalFd);
	if (fWakeFd >= 0)
		close(fWakeFd);
}

bigtime_t EventLoop::Now()
{
	return system_time();
}

void EventLoop::ClockMoved()
{
	std::lock_guard<std::mutex> lock(sLoopsLock);
	for (EventLoop* loop : Loops())
		loop->_Wake();
}

void EventLoop::Watch(int fd, short events, Handler handler)
{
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

int32 EventLoop::AddPrepare(Prepare prepare)
{
	int32 id = fNextPrepare++;
	fPrepares.emplace(id, std::move(prepare));
	return id;
}

void EventLoop::RemovePrepare(int32 id)
{
	fPrepares.erase(id);
}

void EventLoop::AddSource(Source source)
{
	fSources.push_back(std::move(source));
}

EventLoop::TimerId EventLoop::AddTimer(bigtime_t deadline, Task task)
{
	TimerId id = fNextTimer++;
	fTimers.emplace(std::make_pair(deadline, id), std::move(task));
	return id;
}

void EventLoop::CancelTimer(TimerId id)
{
	auto found = std::find_if(fTimers.begin(), fTimers.end(),
	    [id](const auto& timer) { return timer.first.second == id; });
	if (found != fTimers.end())
		fTimers.erase(found);
}

status_t EventLoop::WatchSignals(const sigset_t& signals, std::function<void(int signal)> handler)
{
	if (fSignalFd >= 0)
		return B_NOT_ALLOWED;
	fSignalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
	if (fSignalFd < 0)
		return B_ERROR;
	fSignalHandler = std::move(handler);
	Watch(fSignalFd, POLLIN, [this](short) { _ReadSignals(); });
	return B_OK;
}

void EventLoop::_ReadSignals()
{
	signalfd_siginfo info;
	while (read(fSignalFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info)))
		fSignalHandler(static_cast<int>(info.ssi_signo));
}

void EventLoop::Quit()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fQuit = true;
	}
	_Wake();
}

void EventLoop::Post(Task work)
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

bool EventLoop::_Quitting()
{
	std::lock_guard<std::mutex> lock(fLock);
	return fQuit;
}

void EventLoop::_RunPosted()
{
	// The two queues trade places and keep their room, so that a post to a
	// loop at rest allocates no queue.
	{
		std::lock_guard<std::mutex> lock(fLock);
		fRunning.swap(fPosted);
	}
	for (Task& work : fRunning)
		work();
	fRunning.clear();
}

void EventLoop::_RunTimers(bigtime_t now)
{
	// One at a time, since a task may add or cancel timers; one added now
	// waits for the next round even when it is due, so that a task that
	// adds itself again cannot hold the loop.
	const TimerId last = fNextTimer;
	for (;;) {
		auto first = std::find_if(fTimers.begin(), fTimers.end(),
		    [last](const auto& timer) { return timer.first.second < last; });
		if (first == fTimers.end() || first->first.first > now)
			return;
		Task task = std::move(first->second);
		fTimers.erase(first);
		task();
	}
}

bigtime_t EventLoop::_NextDeadline(bigtime_t now)
{
	bigtime_t until = now + kLongestWait;
	for (auto& [id, prepare] : fPrepares) {
		bigtime_t wanted = prepare(now);
		if (wanted < until)
			until = wanted;
	}
	if (!fTimers.empty() && fTimers.begin()->first.first < until)
		until = fTimers.begin()->first.first;
	// Virtual time moves only when a test advances it, which wakes the
	// loop: there is nothing to wait for in real time.
	if (until > now && VirtualClock::IsInstalled())
		return B_INFINITE_TIMEOUT;
	return until;
}

void EventLoop::Run()
{
	std::vector<pollfd> fds;
	std::vector<uint64> serials;
	for (;;) {
		_RunPosted();
		_RunTimers(Now());
		if (_Quitting())
			break;
		bigtime_t now = Now();
		int timeout = PollTimeout(_NextDeadline(now), now);
		if (_Quitting())
			break;
		fds.clear();
		serials.clear();
		for (const auto& [fd, entry] : fEntries) {
			fds.push_back(pollfd{fd, entry.events, 0});
			serials.push_back(entry.serial);
		}
		const size_t watched = fds.size();
		for (Source& source : fSources) {
			int wanted = source.prepare(&fds);
			if (wanted >= 0 && (timeout < 0 || wanted < timeout))
				timeout = wanted;
		}
		int ready = poll(fds.data(), fds.size(), timeout);
		if (ready < 0 && errno != EINTR)
			break;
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
			Handler handler = found->second.handler;
			handler(fds[i].revents);
		}
	}
	std::lock_guard<std::mutex> lock(fLock);
	fQuit = false;
}

} // namespace platform
