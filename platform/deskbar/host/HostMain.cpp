// bdeskbar-host: the tray host, a long-lived process of one user that holds
// the tray items (see TrayHost.h). BDeskbar starts it when an item is added
// and none runs.
//
//   bdeskbar-host [--foreground]
//   bdeskbar-host --help | --version
//
// Its first process makes sure it may run (a display, or the headless
// backend asked for with BPLATFORM_BACKEND=headless; no other host of this
// user), listens on the socket and then leaves the work to a child of its
// own and exits, so that the starting program learns at once whether the
// host runs (see the exit codes in <platform/DeskbarProtocol.h>). With
// --foreground it stays in one process and keeps its standard error, for
// tests; otherwise standard error goes to the file BDESKBAR_HOST_LOG names,
// or nowhere.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Application.h>
#include <Font.h>
#include <platform/DeskbarProtocol.h>
#include <platform/X11.h>

#include "TrayHost.h"

using namespace platform::deskbar;

namespace {

constexpr const char* kHostSignature = "application/x-vnd.bplatform-deskbar";
constexpr int kBacklog = 16;

// A display to show the tray on, or the headless backend asked for. With a
// display and no backend named, the X11 backend is asked for.
bool HasDisplay()
{
	const char* backend = getenv("BPLATFORM_BACKEND");
	if (backend != nullptr && strcmp(backend, "headless") == 0)
		return true;
	const char* display = getenv("DISPLAY");
	if (display == nullptr || display[0] == '\0')
		return false;
	if (backend == nullptr || backend[0] == '\0')
		setenv("BPLATFORM_BACKEND", "x11", 1);
	platform::RegisterX11Backend();
	return true;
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
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

void RedirectStandardError()
{
	const char* log = getenv("BDESKBAR_HOST_LOG");
	int fd = -1;
	if (log != nullptr && log[0] == '/')
		fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0)
		fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (fd >= 0) {
		dup2(fd, 2);
		close(fd);
	}
}

void PrintHelp()
{
	printf("Usage: bdeskbar-host [--foreground]\n"
	       "The tray host: holds the tray items of this user's programs and shows them\n"
	       "in the desktop's system tray. Programs start it when they need it.\n"
	       "\n"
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
	Options options = ParseOptions(argc, argv);
	if (options.leave)
		return options.status;
	bool foreground = options.foreground;
	if (!HasDisplay())
		return kHostNoDisplay;
	// Said while standard error is still the starting program's: without a
	// font the tray still runs, but no text can be drawn.
	platform::FontStatus();

	std::string folder;
	if (SocketFolder(&folder) != B_OK)
		return kHostFailed;
	std::string lockPath = folder + "/" + kLockName;
	int lockFile = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

	// Asked to leave by a signal, the host still removes its socket.
	sigset_t leave;
	sigemptyset(&leave);
	sigaddset(&leave, SIGTERM);
	sigaddset(&leave, SIGINT);
	sigaddset(&leave, SIGHUP);
	pthread_sigmask(SIG_BLOCK, &leave, nullptr);
	int leaveSignal = signalfd(-1, &leave, SFD_CLOEXEC | SFD_NONBLOCK);
	signal(SIGPIPE, SIG_IGN);
	// A write beyond a file-size limit (a settings save) fails instead of
	// ending the host.
	signal(SIGXFSZ, SIG_IGN);

	BApplication app(kHostSignature);
	TrayHost host(listenSocket, lockFile, leaveSignal, socketPath);
	host.Start();
	app.Run();
	host.WaitUntilDone();
	// Windows that items opened may still run on their own threads (they
	// close by themselves, and the process is leaving): end here, without
	// destroying the platform's globals under their feet.
	fflush(nullptr);
	_exit(0);
}
