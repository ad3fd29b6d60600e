// bdeskbar-host: the tray host, a long-lived process of one user that holds
// the tray items (see TrayHost.h). BDeskbar starts it when an item is added
// and none runs.
//
//   bdeskbar-host [--login] [--foreground]
//   bdeskbar-host --help | --version
//
// Every host brings back the items it remembers (see LoginItems.h) before
// it answers anyone. With --login (the autostart entry's command) it was
// not started for a program's item, and ends at once when it has none to
// bring back.
//
// Its first process makes sure it may run (a display that opens, or the
// headless backend asked for with BPLATFORM_BACKEND=headless; no other host
// of this user), listens on the socket and then leaves the work to a child
// of its own and exits, so that the starting program learns at once whether
// the host runs (see the exit codes in <deskbar/DeskbarProtocol.h>). With
// --foreground it stays in one process and keeps its standard error, for
// tests; otherwise standard error goes to the file BDESKBAR_HOST_LOG names,
// or nowhere.
//
// The lock and the socket never sit on descriptors 0 to 2 (a standard stream
// that was closed at start is /dev/null first), so that redirecting standard
// error cannot drop them. Leaving signals are taken by the host's loop, and
// end the host within a second whatever its threads do (see LeaveGuard).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Application.h>
#include <Font.h>
#include <platform/Wayland.h>
#include <platform/X11.h>

#include <application/EventLoop.h>
#include <deskbar/DeskbarProtocol.h>
#include <storage/RegularFile.h>

#include "Autostart.h"
#include "DisplayChoice.h"
#include "LoginItems.h"
#include "TrayHost.h"

using namespace platform::deskbar;

namespace {

constexpr const char* kHostSignature = "application/x-vnd.bplatform-deskbar";
constexpr int kBacklog = 16;
// From a leaving signal to the end of the process, at most; and how often
// the guard looks while it watches.
constexpr bigtime_t kLeaveBound = 900000;
constexpr bigtime_t kLeaveTick = 100000;

// Whether standard error is the log already (in the host's child).
bool sErrorIsLog = false;

// One line for people, on standard error and in the log.
void Report(const std::string& line)
{
	std::string text = "bdeskbar-host: " + line + "\n";
	[[maybe_unused]] ssize_t written = write(STDERR_FILENO, text.data(), text.size());
	const char* log = getenv("BDESKBAR_HOST_LOG");
	if (sErrorIsLog || log == nullptr || log[0] != '/')
		return;
	int fd = platform::OpenRegularFile(log, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
	if (fd >= 0) {
		written = write(fd, text.data(), text.size());
		close(fd);
	}
}

// Standard streams that were closed at start become /dev/null, before
// anything else is opened and could take their numbers.
void OpenStandardStreams()
{
	for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; stream++) {
		if (fcntl(stream, F_GETFD) >= 0)
			continue;
		int fd = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
		if (fd >= 0 && fd != stream) {
			dup2(fd, stream);
			close(fd);
		}
	}
}

using platform::host::DisplayKind;

// Whether the chosen display can be used now: kHostStarted, or the status
// the host ends with, having said why.
int CheckDisplay(const platform::host::DisplayChoice& choice)
{
	switch (choice.kind) {
		case DisplayKind::kNone:
			return kHostNoDisplay;
		case DisplayKind::kUnknownBackend:
			Report(choice.reason);
			return kHostFailed;
		case DisplayKind::kWayland:
			if (platform::CanConnectCompositor())
				return kHostStarted;
			Report("cannot reach the Wayland compositor; no tray is shown and no item is taken");
			return kHostDisplayFailed;
		case DisplayKind::kX11:
			if (platform::CanOpenDisplay())
				return kHostStarted;
			Report(std::string("cannot open the X display \"") + getenv("DISPLAY") +
			       "\"; no tray is shown and no item is taken");
			return kHostDisplayFailed;
		case DisplayKind::kHeadless:
			break;
	}
	return kHostStarted;
}

// Opens the chosen display as a source of the host's loop; false, having
// said why, when it does not open.
bool OpenDisplay(DisplayKind display, platform::EventLoop* loop)
{
	if (display == DisplayKind::kX11 && !platform::OpenDisplayBackend(loop)) {
		Report(std::string("cannot open the X display \"") + getenv("DISPLAY") + "\"");
		return false;
	}
	if (display == DisplayKind::kWayland && !platform::OpenWaylandBackend(loop)) {
		Report("cannot reach the Wayland compositor");
		return false;
	}
	return true;
}

// A descriptor above the standard streams, close-on-exec; -1 on failure.
int AboveStandardStreams(int fd)
{
	if (fd < 0 || fd > STDERR_FILENO)
		return fd;
	int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	close(fd);
	return above;
}

// Binds the socket; a file left by a host that died goes first (the lock
// says no live host owns it).
int Listen(const std::string& path)
{
	sockaddr_un address;
	socklen_t length;
	if (MakeSocketAddress(path, &address, &length) != B_OK)
		return -1;
	unlink(path.c_str());
	int fd = AboveStandardStreams(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
	if (fd < 0)
		return -1;
	mode_t oldMask = umask(077);
	int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length);
	umask(oldMask);
	if (bound != 0 || listen(fd, kBacklog) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// Started at login: whether there is anything to bring back. Read without
// the lock (a host that runs already may be saving it); the host that gets
// the lock reads it again.
bool HasItemsToRestore()
{
	platform::login::LoginItems items([](const std::string& line) { Report(line); });
	return !items.Load().empty();
}

void RedirectStandardError()
{
	const char* log = getenv("BDESKBAR_HOST_LOG");
	int fd = -1;
	if (log != nullptr && log[0] == '/')
		fd = platform::OpenRegularFile(log, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
	if (fd < 0)
		fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (fd >= 0) {
		dup2(fd, STDERR_FILENO);
		close(fd);
	}
	sErrorIsLog = true;
}

// The leaving signals (SIGTERM, SIGINT, SIGHUP) are blocked in every thread
// and read by the host's loop through a signalfd: the host then leaves as
// when its last item goes. What keeps the bound when a thread is stuck in an
// item's code is the kernel, not a thread of its own: an interval timer
// (ITIMER_REAL) whose SIGALRM handler only looks and, past the bound, removes
// the socket and ends the process. It runs
//   - from the moment the loop takes a leaving signal, so that a host whose
//     leaving is held up (a window stuck in an item's view) ends anyway;
//   - while the loop's thread is away from its wait (from each wake-up to
//     the next wait, and from the start to the first), so that a signal that
//     comes while the loop itself is stuck in an item's code (loading it,
//     making its view), and so is never read, is seen pending and still
//     ends the host within the bound.
// A timer on the loop could do neither when the loop is the one stuck. At
// rest the loop waits and the timer is off: it costs no wake-up.
class LeaveGuard {
public:
	static void Install(const sigset_t& leave, TrayHost* host)
	{
		sLeave = leave;
		sHost = host;
		struct sigaction action = {};
		action.sa_handler = &_Tick;
		action.sa_flags = SA_RESTART;
		sigemptyset(&action.sa_mask);
		sigaction(SIGALRM, &action, nullptr);
		_Watch(true); // the host restores its items before the loop's first wait
		platform::EventLoop& loop = host->Loop();
		if (loop.WatchSignals(leave, [](int) { _Leave(); }) != B_OK) {
			// Without a signalfd the timer looks for them at all times.
			Report("no signalfd: leaving signals are looked for ten times a second");
			return;
		}
		// Added before the host's own sources: its prepare comes last before
		// the wait, and its dispatch first after it.
		loop.AddSource(platform::EventLoop::Source{[](std::vector<pollfd>*) {
			                                           if (sLeaving == 0)
				                                           _Watch(false);
			                                           return -1;
		                                           },
		    [] {
			    if (sLeaving == 0)
				    _Watch(true);
		    }});
	}

private:
	static void _Leave()
	{
		if (sLeaving.exchange(1) != 0)
			return;
		// From now on the bound runs, however the loop fares.
		_Watch(true);
		sHost->RequestLeave();
	}

	static void _Watch(bool on)
	{
		itimerval value = {};
		if (on) {
			value.it_value = {0, static_cast<suseconds_t>(kLeaveTick)};
			value.it_interval = value.it_value;
		}
		setitimer(ITIMER_REAL, &value, nullptr);
	}

	// In the signal handler: only what is safe there.
	static void _Tick(int)
	{
		int saved = errno;
		sigset_t pending;
		bool waiting = sLeaving != 0;
		if (!waiting && sigpending(&pending) == 0) {
			for (int signal = 1; signal < NSIG && !waiting; signal++)
				waiting = sigismember(&sLeave, signal) == 1 && sigismember(&pending, signal) == 1;
		}
		int ticks = waiting ? sTicks + 1 : 0;
		sTicks = ticks;
		if (ticks * kLeaveTick >= kLeaveBound) {
			sHost->RemoveSocketFile();
			_exit(0);
		}
		errno = saved;
	}

	static inline sigset_t sLeave;
	static inline TrayHost* sHost = nullptr;
	// Lock-free atomics: shared by the loop's thread and the handler,
	// wherever it runs.
	static inline std::atomic<int> sLeaving{0};
	static inline std::atomic<int> sTicks{0};
	static_assert(std::atomic<int>::is_always_lock_free);
};

void PrintHelp()
{
	printf("Usage: bdeskbar-host [--login] [--foreground]\n"
	       "The tray host: holds the tray items of this user's programs and shows them\n"
	       "in the desktop's system tray. Programs start it when they need it.\n"
	       "\n"
	       "  --login       started at login: bring back the remembered items, or end at\n"
	       "                once when there are none\n"
	       "  --foreground  stay in one process and keep standard error\n"
	       "  --help        show this help and exit\n"
	       "  --version     show the version and exit\n"
	       "\n"
	       "See bdeskbar-host(1) for its environment, files and exit statuses.\n");
}

// What the command line asks for: run (in the foreground or not), or an
// answer and the exit status to leave with.
struct Options {
	bool foreground = false;
	bool atLogin = false;
	bool leave = false;
	int status = 0;
};

Options ParseOptions(int argc, char** argv)
{
	Options options;
	for (int i = 1; i < argc && !options.leave; i++) {
		const char* argument = argv[i];
		if (strcmp(argument, "--foreground") == 0) {
			options.foreground = true;
		} else if (strcmp(argument, platform::login::kLoginOption) == 0) {
			options.atLogin = true;
		} else if (strcmp(argument, "--help") == 0) {
			PrintHelp();
			options.leave = true;
		} else if (strcmp(argument, "--version") == 0) {
			printf("bdeskbar-host %s\n", LW_HOST_VERSION);
			options.leave = true;
		} else {
			fprintf(stderr, "bdeskbar-host: %s '%s' (try --help)\n",
			    argument[0] == '-' ? "unknown option" : "unexpected argument", argument);
			options.leave = true;
			options.status = kHostBadUsage;
		}
	}
	if (options.leave && options.status == 0 && fflush(stdout) != 0)
		options.status = kHostFailed;
	return options;
}

} // namespace

int main(int argc, char** argv)
{
	OpenStandardStreams();
	Options options = ParseOptions(argc, argv);
	if (options.leave)
		return options.status;
	bool foreground = options.foreground;
	// Nothing to bring back: no tray, no socket, no lock taken.
	if (options.atLogin && !HasItemsToRestore())
		return kHostStarted;
	const platform::host::DisplayChoice choice =
	    platform::host::ChooseDisplay(platform::host::DisplayEnvironment::FromProcess());
	const DisplayKind display = choice.kind;
	if (int status = CheckDisplay(choice); status != kHostStarted)
		return status;
	// Said while standard error is still the starting program's: without a
	// font the tray still runs, but no text can be drawn.
	platform::FontStatus();

	std::string folder;
	std::string note;
	if (SocketFolder(&folder, &note) != B_OK) {
		Report("no usable folder for the socket" + (note.empty() ? "" : ": " + note));
		return kHostFailed;
	}
	if (!note.empty())
		Report(note);
	std::string lockPath = folder + "/" + kLockName;
	int lockFile = platform::OpenRegularFile(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
	if (lockFile < 0)
		return kHostFailed;
	if (flock(lockFile, LOCK_EX | LOCK_NB) != 0)
		return errno == EWOULDBLOCK ? kHostAlreadyRunning : kHostFailed;
	std::string socketPath = folder + "/" + kSocketName;
	int listenSocket = Listen(socketPath);
	if (listenSocket < 0) {
		unlink(socketPath.c_str());
		return kHostFailed;
	}

	if (!foreground) {
		RedirectStandardError();
		pid_t child = fork();
		if (child < 0)
			return kHostFailed;
		if (child > 0)
			_exit(kHostStarted); // the child listens on the socket already
		if (chdir("/") != 0)
			return kHostFailed;
	}

	// Blocked before any thread starts, so that only the host's loop takes
	// them; the host still removes its socket when asked to leave.
	sigset_t leave;
	sigemptyset(&leave);
	sigaddset(&leave, SIGTERM);
	sigaddset(&leave, SIGINT);
	sigaddset(&leave, SIGHUP);
	pthread_sigmask(SIG_BLOCK, &leave, nullptr);
	signal(SIGPIPE, SIG_IGN);
	// A write beyond a file-size limit (a settings save) fails instead of
	// ending the host.
	signal(SIGXFSZ, SIG_IGN);

	BApplication app(kHostSignature);
	TrayHost host(listenSocket, lockFile, socketPath);
	// The display that was there a moment ago must still open; the host
	// takes no item without it. Its connection is served by the host's loop.
	if (!OpenDisplay(display, &host.Loop())) {
		unlink(socketPath.c_str());
		_exit(kHostDisplayFailed);
	}
	// Which display, and why, for whoever wonders where the windows went;
	// the headless backend is only ever asked for.
	if (display != DisplayKind::kHeadless)
		Report("display: " + choice.reason);
	LeaveGuard::Install(leave, &host);
	host.SetStartedAtLogin(options.atLogin);
	host.Start();
	app.Run();
	// The application quits when the tray has left, or by itself when the
	// display has gone: the host leaves then too.
	host.RequestLeave();
	host.WaitUntilDone();
	// Windows that items opened may still run on their own threads (they
	// close by themselves, and the process is leaving): end here, without
	// destroying the platform's globals under their feet.
	fflush(nullptr);
	_exit(0);
}
