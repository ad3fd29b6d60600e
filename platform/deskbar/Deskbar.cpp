#include <Deskbar.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Message.h>

#include <deskbar/DeskbarProtocol.h>
#include <support/MonotonicClock.h>

extern char** environ;

using namespace platform::deskbar;

namespace {

// How long a started host may take to listen before it is started again.
constexpr bigtime_t kStartAgainAfter = 200000;

void Pause(bigtime_t microseconds)
{
	timespec pause = {0, static_cast<long>(microseconds) * 1000};
	nanosleep(&pause, nullptr);
}

bool IsExecutableFile(const std::string& path)
{
	struct stat info;
	return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 &&
	       S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The host program: BDESKBAR_HOST, else next to this program, else where
// the build put it.
status_t FindHost(std::string* host)
{
	if (const char* configured = getenv(kHostPathVariable)) {
		if (!IsExecutableFile(configured)) {
			fprintf(stderr, "BDeskbar: %s does not name an executable file: %s\n",
			    kHostPathVariable, configured);
			return B_LAUNCH_FAILED_EXECUTABLE;
		}
		*host = configured;
		return B_OK;
	}
	char self[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length > 0) {
		self[length] = '\0';
		std::string next(self);
		next = next.substr(0, next.rfind('/') + 1) + kHostName;
		if (IsExecutableFile(next)) {
			*host = next;
			return B_OK;
		}
	}
#ifdef LW_DESKBAR_HOST_PATH
	if (IsExecutableFile(LW_DESKBAR_HOST_PATH)) {
		*host = LW_DESKBAR_HOST_PATH;
		return B_OK;
	}
#endif
	return B_LAUNCH_FAILED_APP_NOT_FOUND;
}

// A connection to the host, or B_NAME_NOT_FOUND when none listens.
status_t Connect(const std::string& socketPath, bigtime_t deadline, int* connection)
{
	sockaddr_un address;
	socklen_t length;
	status_t status = MakeSocketAddress(socketPath, &address, &length);
	if (status != B_OK)
		return status;
	for (;;) {
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
		if (fd < 0)
			return b_status_from_errno(errno);
		if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
			ucred peer;
			// The host must be of this user, whatever sits in the folder.
			if (PeerCredentials(fd, &peer) != B_OK || peer.uid != geteuid()) {
				close(fd);
				return B_PERMISSION_DENIED;
			}
			*connection = fd;
			return B_OK;
		}
		int error = errno;
		close(fd);
		if (error == ENOENT || error == ECONNREFUSED)
			return B_NAME_NOT_FOUND;
		// A full backlog: the host is busy; try again until the deadline.
		if ((error != EAGAIN && error != EINTR) || platform::MonotonicNow() >= deadline)
			return error == EAGAIN ? B_TIMED_OUT : b_status_from_errno(error);
		Pause(2000);
	}
}

status_t Exchange(int connection, const BMessage& request, BMessage* reply, bigtime_t deadline)
{
	status_t status = WriteFrame(connection, request, deadline - platform::MonotonicNow());
	if (status != B_OK)
		return status;
	status = ReadFrame(connection, reply, deadline - platform::MonotonicNow());
	if (status != B_OK)
		return status;
	int32 result;
	if (reply->what != kReply || reply->FindInt32("status", &result) != B_OK)
		return B_BAD_REPLY;
	return result;
}

// Starts the host and waits until its first process reports.
status_t StartHost(bigtime_t deadline)
{
	std::string host;
	status_t status = FindHost(&host);
	if (status != B_OK)
		return status;

	// The host keeps none of this program's descriptors (a pipe it holds
	// would keep the program's reader waiting for good), and a standard
	// error that is closed here is /dev/null there, so that the host's own
	// files never land on it.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	int errorFlags = fcntl(STDERR_FILENO, F_GETFD);
	if (errorFlags < 0 || (errorFlags & FD_CLOEXEC) != 0)
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none;
	sigemptyset(&none);
	sigset_t defaults;
	sigemptyset(&defaults);
	sigaddset(&defaults, SIGPIPE);
	sigaddset(&defaults, SIGCHLD);
	sigaddset(&defaults, SIGHUP);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	// Its own session: the host outlives the program and its terminal.
	posix_spawnattr_setflags(
	    &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	char* argv[] = {const_cast<char*>(host.c_str()), nullptr};
	pid_t pid = -1;
	int error = posix_spawn(&pid, host.c_str(), &actions, &attributes, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	if (error != 0)
		return B_LAUNCH_FAILED_EXECUTABLE;

	// The first process exits as soon as the host listens (or cannot run).
	int waitStatus = 0;
	for (;;) {
		pid_t done = waitpid(pid, &waitStatus, WNOHANG);
		if (done == pid)
			break;
		if (done < 0 && errno != EINTR)
			return B_OK; // reaped elsewhere: just try to connect
		if (platform::MonotonicNow() >= deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, &waitStatus, 0);
			return B_TIMED_OUT;
		}
		Pause(1000);
	}
	if (!WIFEXITED(waitStatus))
		return B_LAUNCH_FAILED;
	switch (WEXITSTATUS(waitStatus)) {
		case kHostStarted:
		case kHostAlreadyRunning:
			return B_OK;
		case kHostNoDisplay:
			fprintf(stderr, "BDeskbar: there is no display to show the tray on (DISPLAY is not "
			                "set; BPLATFORM_BACKEND=headless keeps the tray offscreen)\n");
			return B_NOT_SUPPORTED;
		case kHostDisplayFailed:
			return B_NOT_SUPPORTED; // the host said why
		default:
			return B_LAUNCH_FAILED;
	}
}

// Sends one request to the host and gives its reply's status. Without a
// host, B_NAME_NOT_FOUND, unless `start` allows starting one.
status_t Ask(const BMessage& request, BMessage* reply, bool start)
{
	std::string folder;
	std::string note;
	status_t status = SocketFolder(&folder, &note);
	if (!note.empty())
		fprintf(stderr, "BDeskbar: %s\n", note.c_str());
	if (status != B_OK)
		return status;
	std::string socketPath = folder + "/" + kSocketName;
	bigtime_t deadline = platform::MonotonicNow() + ClientTimeout();
	int connection = -1;
	status = Connect(socketPath, deadline, &connection);
	if (status == B_NAME_NOT_FOUND && start) {
		status = StartHost(deadline);
		if (status != B_OK)
			return status;
		deadline = platform::MonotonicNow() + ClientTimeout();
		bigtime_t again = platform::MonotonicNow() + kStartAgainAfter;
		do {
			status = Connect(socketPath, deadline, &connection);
			if (status != B_NAME_NOT_FOUND)
				break;
			// The host that held the lock may have been leaving (one started
			// at login with nothing to bring back): start one once more.
			if (platform::MonotonicNow() >= again) {
				status_t started = StartHost(deadline);
				if (started != B_OK) {
					status = started;
					break;
				}
				again = platform::MonotonicNow() + kStartAgainAfter;
			}
			Pause(2000);
		} while (platform::MonotonicNow() < deadline);
		if (status == B_NAME_NOT_FOUND)
			status = B_TIMED_OUT;
	}
	if (status != B_OK)
		return status;
	status = Exchange(connection, request, reply, deadline);
	close(connection);
	return status;
}

BMessage Request(uint32 code, const char* name)
{
	BMessage request(code);
	request.AddString("name", name);
	return request;
}

BMessage Request(uint32 code, int32 id)
{
	BMessage request(code);
	request.AddInt32("id", id);
	return request;
}

bool IsName(const char* name)
{
	return name != nullptr && name[0] != '\0' && strlen(name) <= kMaxItemNameLength;
}

} // namespace

BDeskbar::BDeskbar() = default;

BDeskbar::~BDeskbar() = default;

bool BDeskbar::IsRunning() const
{
	BMessage reply;
	return Ask(BMessage(kCountItems), &reply, false) == B_OK;
}

int32 BDeskbar::CountItems() const
{
	BMessage reply;
	if (Ask(BMessage(kCountItems), &reply, false) != B_OK)
		return 0;
	return reply.GetInt32("count", 0);
}

bool BDeskbar::HasItem(int32 id) const
{
	BMessage reply;
	if (id <= 0 || Ask(Request(kHasItemById, id), &reply, false) != B_OK)
		return false;
	return reply.GetBool("present", false);
}

bool BDeskbar::HasItem(const char* name) const
{
	BMessage reply;
	if (!IsName(name) || Ask(Request(kHasItemByName, name), &reply, false) != B_OK)
		return false;
	return reply.GetBool("present", false);
}

status_t BDeskbar::GetItemInfo(int32 id, BString* name) const
{
	if (id <= 0 || name == nullptr)
		return B_BAD_VALUE;
	BMessage reply;
	status_t status = Ask(Request(kItemInfoById, id), &reply, false);
	if (status == B_OK)
		status = reply.FindString("name", name);
	return status;
}

status_t BDeskbar::GetItemInfo(const char* name, int32* id) const
{
	if (!IsName(name) || id == nullptr)
		return B_BAD_VALUE;
	BMessage reply;
	status_t status = Ask(Request(kItemInfoByName, name), &reply, false);
	if (status == B_OK)
		status = reply.FindInt32("id", id);
	return status;
}

status_t BDeskbar::AddItem(entry_ref* addOn, int32* id)
{
	if (addOn == nullptr || addOn->path.empty() || addOn->path[0] != '/' ||
	    addOn->path.size() > kMaxPathLength)
		return B_BAD_VALUE;
	BMessage request(kAddItem);
	request.AddString("path", addOn->path.c_str());
	BMessage reply;
	status_t status = Ask(request, &reply, true);
	// A host that was just leaving closes without answering: ask once more,
	// which starts a new one.
	if (status == B_BUSTED_PIPE)
		status = Ask(request, &reply, true);
	if (status == B_OK && id != nullptr)
		*id = reply.GetInt32("id", -1);
	return status;
}

status_t BDeskbar::RemoveItem(int32 id)
{
	if (id <= 0)
		return B_BAD_VALUE;
	BMessage reply;
	return Ask(Request(kRemoveItemById, id), &reply, false);
}

status_t BDeskbar::RemoveItem(const char* name)
{
	if (!IsName(name))
		return B_BAD_VALUE;
	BMessage reply;
	return Ask(Request(kRemoveItemByName, name), &reply, false);
}
