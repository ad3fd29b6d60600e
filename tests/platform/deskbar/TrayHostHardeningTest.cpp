// The tray host where its surroundings are hostile: how it is started
// (closed standard streams, stray descriptors, a display that is not
// there), clients that connect and say nothing, a thread of it that an
// item blocks, and a socket folder that others wrote into.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>

#include <deskbar/DeskbarProtocol.h>

#include "TrayHostFixture.h"

using namespace std::chrono_literals;
using deskbar_test::FileExists;
using deskbar_test::kFixture;
using deskbar_test::kHost;
using deskbar_test::ReadFile;
using deskbar_test::RunProgram;
using deskbar_test::RunResult;
using deskbar_test::ScopedEnv;
using testsupport::WaitUntil;

namespace {

// A sanitizer's allocator keeps freed memory and maps more as it goes: the
// host's memory is then only compared roughly.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr long kResidentSlackKb = kSanitized ? 32768 : 2048;
constexpr int kMappingSlack = kSanitized ? 64 : 4;

// What a running process holds, from /proc.
struct Holdings {
	int fds = 0;
	int threads = 0;
	long residentKb = 0;
	std::vector<std::string> fdTargets;
};

Holdings HoldingsOf(pid_t pid)
{
	Holdings holdings;
	std::string base = "/proc/" + std::to_string(pid);
	if (DIR* dir = opendir((base + "/fd").c_str())) {
		while (dirent* entry = readdir(dir)) {
			if (entry->d_name[0] == '.')
				continue;
			holdings.fds++;
			char target[512] = {};
			std::string link = base + "/fd/" + entry->d_name;
			if (readlink(link.c_str(), target, sizeof(target) - 1) > 0)
				holdings.fdTargets.push_back(std::string(entry->d_name) + " " + target);
		}
		closedir(dir);
	}
	std::ifstream status(base + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("Threads:", 0) == 0)
			holdings.threads = atoi(line.c_str() + 8);
		if (line.rfind("VmRSS:", 0) == 0)
			holdings.residentKb = atol(line.c_str() + 6);
	}
	return holdings;
}

// The hosts this process adopted (it is a child subreaper) that still run.
std::vector<pid_t> RunningHosts()
{
	std::vector<pid_t> hosts;
	char hostPath[4096] = {};
	if (realpath(kHost, hostPath) == nullptr)
		return hosts;
	DIR* proc = opendir("/proc");
	while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
		pid_t pid = atoi(entry->d_name);
		if (pid <= 0)
			continue;
		std::string base = "/proc/" + std::to_string(pid);
		char exe[4096] = {};
		if (readlink((base + "/exe").c_str(), exe, sizeof(exe) - 1) <= 0 ||
		    strcmp(exe, hostPath) != 0)
			continue;
		std::ifstream status(base + "/status");
		std::string line;
		while (std::getline(status, line)) {
			if (line.rfind("PPid:", 0) == 0 && atoi(line.c_str() + 5) == getpid())
				hosts.push_back(pid);
			if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos)
				break; // exited, not reaped yet
		}
	}
	if (proc != nullptr)
		closedir(proc);
	return hosts;
}

// A display number with no server behind it.
std::string AbsentDisplay()
{
	for (int number = 4711; number < 4800; number++) {
		std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
		std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
		if (!FileExists(socket) && !FileExists(lock))
			return ":" + std::to_string(number);
	}
	return ":4799";
}

class TrayHostHardeningTest : public deskbar_test::TrayHostTest {
protected:
	// Connections to the host that send `bytes` and then nothing, held open
	// until the test lets go of them.
	std::vector<int> Silent(int count, const std::string& bytes = std::string())
	{
		std::vector<int> clients;
		sockaddr_un address;
		socklen_t length;
		platform::deskbar::MakeSocketAddress(SocketPath(), &address, &length);
		for (int i = 0; i < count; i++) {
			int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
			// A full backlog refuses at once; those clients just wait in line.
			connect(fd, reinterpret_cast<sockaddr*>(&address), length);
			if (!bytes.empty())
				send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
			clients.push_back(fd);
		}
		return clients;
	}

	// One request to the running host, without starting one when none
	// runs: its reply, or an empty message.
	BMessage Ask(const BMessage& request)
	{
		sockaddr_un address;
		socklen_t length;
		platform::deskbar::MakeSocketAddress(SocketPath(), &address, &length);
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		BMessage reply;
		if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
		    platform::deskbar::WriteFrame(fd, request, 5000000) == B_OK)
			platform::deskbar::ReadFrame(fd, &reply, 5000000);
		close(fd);
		return reply;
	}

	static void CloseAll(std::vector<int>* fds)
	{
		for (int fd : *fds)
			close(fd);
		fds->clear();
	}

	// Waits until the host holds no more than it held before an abuse: its
	// descriptors and threads, and about the same memory. The figure before
	// may still count the connection of the last request, which the host
	// closes just after its answer, so fewer is as good as the same.
	void ExpectHoldingsAsBefore(pid_t host, const Holdings& before, const char* what)
	{
		Holdings after;
		bool same = WaitUntil([&] {
			after = HoldingsOf(host);
			return after.fds <= before.fds && after.threads <= before.threads;
		});
		EXPECT_TRUE(same) << what << ": " << before.fds << " descriptors and " << before.threads
		                  << " threads before, " << after.fds << " and " << after.threads
		                  << " after";
		EXPECT_LT(after.residentKb, before.residentKb + kResidentSlackKb) << what;
	}
};

} // namespace

TEST_F(TrayHostHardeningTest, StartedFromAnyEnvironmentOneHostRunsAndNothingWaitsForIt)
{
	struct Case {
		const char* what;
		const char* command;                // run by sh, with $F the fixture program
		std::optional<std::string> display; // DISPLAY with the X11 backend; none: headless
		bool hostRuns;
	};
	// A display that is not there comes first: the starts after it work.
	const Case cases[] = {
	    {"a display that is not there", "\"$F\" install", AbsentDisplay(), false},
	    {"standard error closed", "\"$F\" install 2>&-", std::nullopt, true},
	    {"every standard stream closed", "\"$F\" install <&- >&- 2>&-", std::nullopt, true},
	    {"a stray descriptor on a pipe", "\"$F\" install 3>&1 | cat", std::nullopt, true},
	};
	ScopedEnv program("F", std::string(kFixture));
	for (const Case& c : cases) {
		std::optional<ScopedEnv> backend;
		std::optional<ScopedEnv> display;
		if (c.display) {
			backend.emplace("BPLATFORM_BACKEND", std::nullopt);
			display.emplace("DISPLAY", *c.display);
		}
		RunResult run = RunProgram("/bin/sh", {"-c", c.command}, 10s);
		EXPECT_FALSE(run.timedOut) << c.what << ": the host kept the program's pipe";
		if (!c.hostRuns) {
			EXPECT_NE(run.exitCode, 0) << c.what;
			// One line, from the host, saying why.
			EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << run.err;
			EXPECT_NE(run.err.find("cannot open the X display"), std::string::npos) << run.err;
			EXPECT_NE(ReadFile(fLog).find("cannot open the X display"), std::string::npos);
			EXPECT_TRUE(RunningHosts().empty()) << c.what;
			EXPECT_FALSE(FileExists(SocketPath())) << c.what;
			continue;
		}
		EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.err;
		ASSERT_TRUE(WaitForTicks("FixtureItem", 1)) << c.what;
		pid_t host = HostOf("FixtureItem");
		// A host started by other means finds this one and leaves.
		EXPECT_EQ(RunProgram(kHost, {}).exitCode, platform::deskbar::kHostAlreadyRunning) << c.what;
		EXPECT_EQ(RunningHosts(), std::vector<pid_t>{host}) << c.what;
		EXPECT_EQ(BDeskbar().CountItems(), 1) << c.what;
		for (const std::string& fd : HoldingsOf(host).fdTargets)
			EXPECT_EQ(fd.find("pipe:"), std::string::npos) << c.what << ": holds " << fd;
		EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK) << c.what;
		EXPECT_EQ(HostExit(host), 0) << c.what;
		unlink((fMarkers + "/FixtureItem.ticks").c_str());
		unlink((fMarkers + "/FixtureItem.attached").c_str());
	}
}

TEST_F(TrayHostHardeningTest, SilentAndSlowClientsHoldUpNobody)
{
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	Holdings before = HoldingsOf(host);

	// Each of these would hold a host that serves one client at a time for
	// its whole deadline, longer together than a client waits.
	std::vector<int> silent = Silent(10);
	std::vector<int> slow = Silent(5, std::string("\x40\0\0\0", 4) + "half");
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	int32 id = 0;
	EXPECT_EQ(Add(kFixture, &id), B_NAME_IN_USE) << "a real install beside them";
	EXPECT_EQ(BDeskbar().CountItems(), 1);
	// The host lets go of them by itself.
	ExpectHoldingsAsBefore(host, before, "silent clients");
	CloseAll(&silent);
	CloseAll(&slow);

	// More at once than the host serves: the rest wait their turn, and an
	// honest client among them is still answered.
	silent = Silent(100);
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	ExpectHoldingsAsBefore(host, before, "a crowd of silent clients");
	CloseAll(&silent);

	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}

TEST_F(TrayHostHardeningTest, ASignalEndsTheHostWhileAnItemBlocksItsThread)
{
	std::string fifo = fDir.Path() + "/block";
	ScopedEnv block("LW_FIXTURE_BLOCK", fifo);
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	// The second add makes the item's view again, whose constructor blocks.
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	// Sent once, as a raw request: BDeskbar would start a new host when this
	// one ends without an answer.
	BMessage add(platform::deskbar::kAddItem);
	add.AddString("path", kFixture);
	std::thread adder([&] { SendRaw(Frame(add.Flatten())); });
	bool blocking = WaitUntil([&] { return FileExists(fMarkers + "/FixtureItem.blocking"); });
	EXPECT_TRUE(blocking);
	EXPECT_EQ(kill(host, SIGTERM), 0);
	int exit = HostExit(host, 5s);
	if (exit == -2) {
		// Release it, so that the test can end.
		close(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
	}
	adder.join();
	EXPECT_EQ(exit, 0) << "the host did not end on SIGTERM";
	EXPECT_FALSE(FileExists(SocketPath()));
	EXPECT_FALSE(BDeskbar().IsRunning());
}

TEST_F(TrayHostHardeningTest, FilesOthersLeftInTheSocketFolderAreRemoved)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to leave files as another user";
	// While the folder was open to all, another user started a listener at
	// the socket's name and holds the lock file locked.
	ASSERT_EQ(chmod(fDir.Path().c_str(), 0711), 0);
	ASSERT_EQ(chmod(fRuntime.c_str(), 0711), 0);
	ASSERT_EQ(mkdir(Folder().c_str(), 0777), 0);
	ASSERT_EQ(chmod(Folder().c_str(), 0777), 0);
	int ready[2];
	ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
	pid_t stranger = fork();
	if (stranger == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(3);
		int lock = open((Folder() + "/deskbar.lock").c_str(), O_RDWR | O_CREAT, 0644);
		flock(lock, LOCK_EX);
		int listener = socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un address;
		socklen_t length;
		platform::deskbar::MakeSocketAddress(SocketPath(), &address, &length);
		bind(listener, reinterpret_cast<sockaddr*>(&address), length);
		listen(listener, 4);
		[[maybe_unused]] ssize_t said = write(ready[1], "r", 1);
		pause();
		_exit(0);
	}
	close(ready[1]);
	char byte = 0;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	close(ready[0]);
	for (const char* name : {"/deskbar", "/deskbar.lock"}) {
		struct stat planted;
		ASSERT_EQ(lstat((Folder() + name).c_str(), &planted), 0) << name;
		ASSERT_EQ(planted.st_uid, 65534u) << name;
	}

	status_t added = Add(kFixture);
	kill(stranger, SIGKILL);
	waitpid(stranger, nullptr, 0);
	ASSERT_EQ(added, B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	struct stat info;
	ASSERT_EQ(lstat(Folder().c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0700u);
	ASSERT_EQ(lstat(SocketPath().c_str(), &info), 0);
	EXPECT_EQ(info.st_uid, geteuid());
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}

namespace {

int MappingsOf(pid_t pid)
{
	std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
	std::string line;
	int count = 0;
	while (std::getline(maps, line))
		count++;
	return count;
}

} // namespace

TEST_F(TrayHostHardeningTest, RefusedAddOnsLeaveNothingLoaded)
{
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	// Each refusal is of a file of its own, as many different add-ons
	// would be, all kept until the end (so that no file takes the place of
	// one loaded before): mostly one without the entry, and a few copies of
	// the item that is there already.
	int copies = 0;
	auto refuse = [&](const char* original) {
		std::string copy = fDir.Path() + "/add-on-" + std::to_string(copies++);
		std::filesystem::copy_file(original, copy);
		return Add(copy.c_str());
	};
	// A few first, so that what the first refusals allocate for good (the
	// loader's own tables) is in the figure before.
	for (int i = 0; i < 10; i++)
		ASSERT_EQ(refuse(LW_NO_ENTRY_FIXTURE), B_BAD_VALUE);
	ASSERT_EQ(refuse(kFixture), B_NAME_IN_USE);
	Holdings before = HoldingsOf(host);
	int mappings = MappingsOf(host);
	for (int i = 0; i < 300; i++)
		ASSERT_EQ(refuse(LW_NO_ENTRY_FIXTURE), B_BAD_VALUE) << i;
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(refuse(kFixture), B_NAME_IN_USE) << i;
	EXPECT_LE(MappingsOf(host), mappings + kMappingSlack) << "mappings before: " << mappings;
	ExpectHoldingsAsBefore(host, before, "300 refused add-ons");
	EXPECT_EQ(BDeskbar().CountItems(), 1);
	int32 ticks = Ticks("FixtureItem");
	EXPECT_TRUE(WaitForTicks("FixtureItem", ticks + 2));
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}

TEST_F(TrayHostHardeningTest, AddOnsOthersCouldHaveChangedAreRefusedBeforeAnyOfTheirCodeRuns)
{
	bool root = geteuid() == 0;
	constexpr uid_t kNobody = 65534;
	ASSERT_EQ(Add(deskbar_test::kOtherFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("OtherItem", 1));
	pid_t host = HostOf("OtherItem");
	std::string copies = fDir.Path() + "/copies";
	ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
	// Copies of the fixture, whose static initialisation leaves a line in
	// FixtureItem.loaded the moment any of its code runs.
	auto copy = [&](const char* name, mode_t mode, uid_t owner = geteuid()) {
		std::string path = copies + "/" + name;
		std::filesystem::copy_file(kFixture, path);
		EXPECT_EQ(chmod(path.c_str(), mode), 0);
		EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
		return path;
	};
	auto link = [&](const char* name, const std::string& target) {
		std::string path = copies + "/" + name;
		EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
		return path;
	};
	struct Case {
		const char* what;
		bool needsRoot;
		std::function<std::string()> make;
		const char* said;
	};
	const Case cases[] = {
	    {"another user's file", true, [&] { return copy("nobody", 0644, kNobody); },
	        "the add-on belongs to another user"},
	    {"writable by its group", false, [&] { return copy("group", 0775); },
	        "others may write the add-on"},
	    {"writable by anyone", false, [&] { return copy("anyone", 0666); },
	        "others may write the add-on"},
	    {"a link to another user's file", true,
	        [&] { return link("to-nobody", copy("nobody-target", 0755, kNobody)); },
	        "the add-on belongs to another user"},
	    {"a link to a file anyone may write", false,
	        [&] { return link("to-anyone", copy("anyone-target", 0757)); },
	        "others may write the add-on"},
	    {"a folder", false, [&] { return copies; }, "the add-on is not a regular file"},
	    {"a FIFO, never waited on", false,
	        [&] {
		        std::string path = copies + "/fifo";
		        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
		        return path;
	        },
	        "the add-on is not a regular file"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		if (c.needsRoot && !root)
			continue; // only root can make files of another user
		// The host writes on into its log: what this case added to it.
		size_t logged = ReadFile(fLog).size();
		BMessage add(platform::deskbar::kAddItem);
		add.AddString("path", c.make().c_str());
		BMessage reply = Ask(add);
		EXPECT_EQ(reply.GetInt32("status", B_OK), B_NOT_ALLOWED);
		EXPECT_NE(std::string(reply.GetString("error", "")).find(c.said), std::string::npos)
		    << reply.GetString("error", "");
		EXPECT_FALSE(FileExists(fMarkers + "/FixtureItem.loaded")) << "its code ran";
		std::string log = ReadFile(fLog).substr(logged);
		EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
		EXPECT_NE(log.find(c.said), std::string::npos) << log;
	}
	// The same file, made the user's own and closed to others, is taken.
	std::string good = copies + "/anyone";
	ASSERT_EQ(chmod(good.c_str(), 0755), 0);
	ASSERT_EQ(Add(good.c_str()), B_OK);
	EXPECT_TRUE(WaitForTicks("FixtureItem", 1));
	EXPECT_EQ(Marker("FixtureItem", "loaded"), "pid " + std::to_string(host) + "\n");
	EXPECT_EQ(BDeskbar().CountItems(), 2);
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(BDeskbar().RemoveItem("OtherItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}
