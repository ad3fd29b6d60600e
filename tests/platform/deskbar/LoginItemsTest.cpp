// The tray host remembers its items and brings them back when it starts,
// on the headless backend. Each test has its own runtime folder (its own
// host), config folder and home (its own list and autostart entry); the
// fixture items report through marker files (see fixture/FixtureItem.cpp).
// This process adopts the hosts (it is a child subreaper), so that their
// exit is seen.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>

#include <deskbar/DeskbarProtocol.h>

#include "Autostart.h"
#include "DeskbarTestSupport.h"
#include "Seed.h"
#include "ItemList.h"
#include "LoadingMark.h"
#include "Processes.h"

using namespace std::chrono_literals;
using deskbar_test::FileExists;
using deskbar_test::ReadFile;
using deskbar_test::RunResult;
using deskbar_test::ScopedEnv;
using platform::login::FormatItemList;
using platform::login::ListedItem;
using platform::login::ParseItemList;
using testsupport::WaitUntil;

namespace {

const char* kHost = LW_DESKBAR_HOST;
const char* kFixture = LW_DESKBAR_FIXTURE;
const char* kOtherFixture = LW_DESKBAR_FIXTURE_OTHER;
const char* kRolesFixture = LW_ROLES_FIXTURE;
// The uid of a user that is not us, for files of another user (as root).
constexpr uid_t kNobody = 65534;

std::string RealPath(const std::string& path)
{
	char resolved[PATH_MAX];
	return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0600)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
	chmod(path.c_str(), mode);
}

void CopyFile(const std::string& from, const std::string& to, mode_t mode)
{
	WriteFile(to, ReadFile(from), mode);
}

// The lines of the host's log about remembered items (it says other things
// too, such as which tray it shows).
size_t AboutItems(const std::string& log)
{
	size_t count = 0;
	std::istringstream lines(log);
	std::string line;
	while (std::getline(lines, line))
		count += line.find("tray item") != std::string::npos ? 1 : 0;
	return count;
}

size_t Count(const std::string& text, const std::string& what)
{
	size_t count = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		count++;
	return count;
}

class LoginItemsTest : public deskbar_test::HostSandbox {
protected:
	void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpSandbox(kHost)); }

	void TearDown() override
	{
		for (pid_t pid : LiveHosts())
			kill(pid, SIGKILL);
		TearDownSandbox();
	}

	std::string ListFolder() const { return fConfig + "/bdeskbar-host"; }
	std::string ListPath() const { return ListFolder() + "/items"; }
	std::string EntryPath() const { return fConfig + "/autostart/bdeskbar-host.desktop"; }
	std::string SocketPath() const { return fRuntime + "/bplatform/deskbar"; }

	void WriteList(const std::vector<ListedItem>& items)
	{
		mkdir(fConfig.c_str(), 0700);
		mkdir(ListFolder().c_str(), 0700);
		WriteFile(ListPath(), FormatItemList(items));
	}

	// The list as the host left it: its items, or why it is no list.
	std::vector<ListedItem> List(std::string* why = nullptr)
	{
		std::vector<ListedItem> items;
		std::string ignored;
		if (FileExists(ListPath())) {
			EXPECT_EQ(ParseItemList(ReadFile(ListPath()), &items, why ? why : &ignored), B_OK);
		}
		return items;
	}

	std::string Marker(const char* item, const char* what) const
	{
		return ReadFile(fMarkers + "/" + item + "." + what);
	}

	int32 Ticks(const char* item) const { return atoi(Marker(item, "ticks").c_str()); }

	// The hosts that have attached the item so far, one pid a line.
	std::vector<pid_t> AttachedIn(const char* item) const
	{
		std::vector<pid_t> pids;
		std::istringstream lines(Marker(item, "attached"));
		std::string line;
		while (std::getline(lines, line)) {
			if (line.rfind("pid ", 0) == 0)
				pids.push_back(atoi(line.c_str() + 4));
		}
		return pids;
	}

	// Before an item is to come (back): how often it was attached so far;
	// its ticks count from nothing again.
	size_t Before(const char* item)
	{
		unlink((fMarkers + "/" + item + ".ticks").c_str());
		return AttachedIn(item).size();
	}

	// The item attached once more than `before` and ticking: the pid of the
	// host it is in.
	pid_t WaitUntilBack(const char* item, size_t before)
	{
		bool back = WaitUntil([&] { return AttachedIn(item).size() > before; });
		EXPECT_TRUE(back) << item << " was not brought back; host log:\n" << ReadFile(fLog);
		if (!back)
			return -1;
		EXPECT_TRUE(WaitUntil([&] { return Ticks(item) >= 2; })) << item << " is not live";
		return AttachedIn(item).back();
	}

	// The tray hosts of this test that still run (not yet reaped).
	std::vector<pid_t> LiveHosts() const
	{
		return testsupport::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", fRuntime);
	}

	// Ends a host as a logout does, and reaps it.
	void LogOut(pid_t host)
	{
		ASSERT_GT(host, 0);
		ASSERT_EQ(kill(host, SIGTERM), 0);
		int status = 0;
		ASSERT_TRUE(WaitUntil([&] { return waitpid(host, &status, WNOHANG) == host; }));
		ASSERT_TRUE(WaitUntil([&] { return !FileExists(SocketPath()); }));
	}

	// Waits until the host has left by itself; its exit status.
	int Exit(pid_t host, std::chrono::milliseconds bound = 10s)
	{
		int status = 0;
		if (!WaitUntil([&] { return waitpid(host, &status, WNOHANG) == host; }, bound))
			return -2;
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// Starts a host the way the autostart entry does, and waits for its
	// first process (which leaves as soon as the host runs, or at once with
	// nothing to bring back). Its standard error, for a failure's message,
	// is in the result.
	RunResult StartAtLogin()
	{
		RunResult result;
		std::string errors = fDir.Path() + "/login-" + std::to_string(fLogins++) + ".err";
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(
		    &actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		char* argv[] = {const_cast<char*>(kHost), const_cast<char*>("--login"), nullptr};
		pid_t pid = -1;
		int spawned = posix_spawn(&pid, kHost, &actions, nullptr, argv, environ);
		posix_spawn_file_actions_destroy(&actions);
		if (spawned != 0)
			return result;
		int status = 0;
		result.timedOut = !WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
		if (result.timedOut) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
		} else if (WIFEXITED(status)) {
			result.exitCode = WEXITSTATUS(status);
		}
		result.err = ReadFile(errors);
		return result;
	}

	status_t Add(const char* path)
	{
		entry_ref ref(path);
		return BDeskbar().AddItem(&ref);
	}

	// One request to the running host, without starting one when none
	// runs (as BDeskbar's AddItem would): its reply's status, or B_ERROR.
	status_t Ask(const BMessage& request)
	{
		sockaddr_un address;
		socklen_t length;
		platform::deskbar::MakeSocketAddress(SocketPath(), &address, &length);
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		status_t status = B_ERROR;
		if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
		    platform::deskbar::WriteFrame(fd, request, 5000000) == B_OK) {
			BMessage reply;
			if (platform::deskbar::ReadFrame(fd, &reply, 5000000) == B_OK)
				status = reply.GetInt32("status", B_ERROR);
		}
		close(fd);
		return status;
	}

	// Whether a save has its new file beside the list right now.
	bool SaveUnderWay() const
	{
		bool found = false;
		DIR* dir = opendir(ListFolder().c_str());
		while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
			found = found || std::string(entry->d_name).rfind(".items-", 0) == 0;
		if (dir != nullptr)
			closedir(dir);
		return found;
	}

	std::atomic<int> fLogins{0};
};

} // namespace

TEST_F(LoginItemsTest, AnAddedItemComesBackInTheNextHostUntilItIsRemoved)
{
	ASSERT_EQ(Add(kFixture), B_OK);
	pid_t first = WaitUntilBack("FixtureItem", 0);

	// Remembered: a private list, and an entry that starts the host at login.
	EXPECT_EQ(ReadFile(ListPath()), FormatItemList({{"FixtureItem", kFixture}}));
	struct stat info;
	ASSERT_EQ(lstat(ListPath().c_str(), &info), 0);
	EXPECT_TRUE(S_ISREG(info.st_mode));
	EXPECT_EQ(info.st_mode & 0777, 0600u);
	ASSERT_EQ(lstat(ListFolder().c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0700u);
	std::string host = RealPath(kHost);
	EXPECT_EQ(ReadFile(EntryPath()), platform::login::AutostartEntry(host));
	std::string entry = ReadFile(EntryPath());
	EXPECT_NE(entry.find("\nExec=" + host + " --login\n"), std::string::npos) << entry;
	EXPECT_NE(entry.find("\nTryExec=" + host + "\n"), std::string::npos) << entry;
	EXPECT_NE(entry.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << entry;
	EXPECT_NE(entry.find("\nNoDisplay=true\n"), std::string::npos) << entry;

	// A logout ends the host; the next login brings the item back, counting
	// from the start again, and the list stays as it was.
	ASSERT_NO_FATAL_FAILURE(LogOut(first));
	size_t before = Before("FixtureItem");
	RunResult login = StartAtLogin();
	EXPECT_EQ(login.exitCode, 0) << login.err;
	pid_t second = WaitUntilBack("FixtureItem", before);
	EXPECT_NE(second, first);
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	EXPECT_EQ(BDeskbar().CountItems(), 1);
	EXPECT_EQ(ReadFile(ListPath()), FormatItemList({{"FixtureItem", kFixture}}));
	// A program that installs its item again changes nothing.
	EXPECT_EQ(Add(kFixture), B_NAME_IN_USE);
	EXPECT_EQ(AttachedIn("FixtureItem").size(), 2u);

	// Removed, it is forgotten: no list, no entry, and the host leaves.
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(Exit(second), 0);
	EXPECT_FALSE(FileExists(ListPath()));
	EXPECT_FALSE(FileExists(EntryPath()));
	// A host started at login now has nothing to bring back and ends at once,
	// without a socket or a tray.
	login = StartAtLogin();
	EXPECT_EQ(login.exitCode, 0) << login.err;
	EXPECT_FALSE(login.timedOut);
	EXPECT_TRUE(LiveHosts().empty());
	EXPECT_FALSE(FileExists(SocketPath()));
	EXPECT_EQ(AttachedIn("FixtureItem").size(), 2u);
	EXPECT_EQ(AboutItems(ReadFile(fLog)), 0u) << ReadFile(fLog);
}

TEST_F(LoginItemsTest, AnItemThatRemovesItselfIsForgottenWithTheAutostartEntry)
{
	ASSERT_EQ(Add(kOtherFixture), B_OK);
	ASSERT_EQ(Add(kFixture), B_OK);
	pid_t first = WaitUntilBack("FixtureItem", 0);
	ASSERT_NO_FATAL_FAILURE(LogOut(first));

	// Back at login, the item quits (as "Quit..." does) while the other stays.
	size_t before = Before("OtherItem");
	{
		ScopedEnv quit("LW_FIXTURE_QUIT", "FixtureItem");
		ASSERT_EQ(StartAtLogin().exitCode, 0);
	}
	pid_t second = WaitUntilBack("OtherItem", before);
	ASSERT_TRUE(WaitUntil([&] { return FileExists(fMarkers + "/FixtureItem.destroyed"); }));
	EXPECT_EQ(Marker("FixtureItem", "removed"), "0");
	EXPECT_TRUE(WaitUntil([&] {
		return List() == std::vector<ListedItem>{{"OtherItem", kOtherFixture}};
	}));
	EXPECT_TRUE(FileExists(EntryPath()));

	// The last one quits: list and entry go, and so does the host.
	ASSERT_NO_FATAL_FAILURE(LogOut(second));
	{
		ScopedEnv quit("LW_FIXTURE_QUIT", "OtherItem");
		ASSERT_EQ(StartAtLogin().exitCode, 0);
	}
	ASSERT_TRUE(WaitUntil([&] { return FileExists(fMarkers + "/OtherItem.destroyed"); }));
	EXPECT_TRUE(WaitUntil([&] { return LiveHosts().empty(); }));
	EXPECT_FALSE(FileExists(ListPath()));
	EXPECT_FALSE(FileExists(EntryPath()));
}

TEST_F(LoginItemsTest, ItemsComeBackInTheOrderTheyWereAdded)
{
	// Not the order of their names.
	ASSERT_EQ(Add(kOtherFixture), B_OK);
	ASSERT_EQ(Add(kFixture), B_OK);
	pid_t first = WaitUntilBack("FixtureItem", 0);
	std::vector<ListedItem> expected = {{"OtherItem", kOtherFixture}, {"FixtureItem", kFixture}};
	EXPECT_EQ(List(), expected);
	ASSERT_NO_FATAL_FAILURE(LogOut(first));

	size_t others = Before("OtherItem");
	size_t fixtures = Before("FixtureItem");
	ASSERT_EQ(StartAtLogin().exitCode, 0);
	WaitUntilBack("OtherItem", others);
	WaitUntilBack("FixtureItem", fixtures);
	int32 other = 0;
	int32 fixture = 0;
	ASSERT_EQ(BDeskbar().GetItemInfo("OtherItem", &other), B_OK);
	ASSERT_EQ(BDeskbar().GetItemInfo("FixtureItem", &fixture), B_OK);
	EXPECT_LT(other, fixture) << "brought back out of order";
	EXPECT_EQ(List(), expected);
}

TEST_F(LoginItemsTest, AddOnsThatAreGoneOrNoLongerLoadAreDroppedAndTheRestLoad)
{
	std::string broken = fDir.Path() + "/broken-addon";
	WriteFile(broken, "not a program file\n", 0755);
	WriteList({{"Missing", fDir.Path() + "/gone"}, {"Broken", broken}, {"FixtureItem", kFixture},
	    {"NoEntry", kRolesFixture}, {"OtherItem", kOtherFixture}});
	ASSERT_EQ(StartAtLogin().exitCode, 0);
	WaitUntilBack("FixtureItem", 0);
	WaitUntilBack("OtherItem", 0);
	EXPECT_EQ(BDeskbar().CountItems(), 2);
	std::vector<ListedItem> kept = {{"FixtureItem", kFixture}, {"OtherItem", kOtherFixture}};
	EXPECT_TRUE(WaitUntil([&] { return List() == kept; }));
	std::string log = ReadFile(fLog);
	for (const char* name : {"\"Missing\"", "\"Broken\"", "\"NoEntry\""})
		EXPECT_EQ(Count(log, name), 1u) << name << " in:\n" << log;
	EXPECT_EQ(Count(log, "is dropped from the list"), 3u) << log;
}

TEST_F(LoginItemsTest, FilesOthersCouldHaveChangedAreRefused)
{
	bool root = geteuid() == 0;
	std::string copies = fDir.Path() + "/copies";
	ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
	struct Case {
		const char* what;
		bool needsRoot;
		// Prepares the list (and the add-on it names) in the sandbox.
		std::function<void()> prepare;
		// Whether the whole list is refused, or only its first item.
		bool listRefused;
		const char* said;
	};
	auto listWith = [&](const std::string& path, mode_t listMode) {
		WriteList({{"FixtureItem", path}, {"OtherItem", kOtherFixture}});
		chmod(ListPath().c_str(), listMode);
	};
	auto copy = [&](const char* name, mode_t mode) {
		std::string path = copies + "/" + name;
		CopyFile(kFixture, path, mode);
		return path;
	};
	Case cases[] = {
	    {"the list writable by its group", false, [&] { listWith(kFixture, 0620); }, true,
	        "others may write it"},
	    {"the list writable by others", false, [&] { listWith(kFixture, 0602); }, true,
	        "others may write it"},
	    {"the list of another user", true,
	        [&] {
		        listWith(kFixture, 0600);
		        ASSERT_EQ(chown(ListPath().c_str(), kNobody, kNobody), 0);
	        },
	        true, "it belongs to another user"},
	    {"an add-on writable by its group", false, [&] { listWith(copy("group", 0775), 0600); },
	        false, "others may write the add-on"},
	    {"an add-on writable by others", false, [&] { listWith(copy("others", 0757), 0600); },
	        false, "others may write the add-on"},
	    {"an add-on of another user", true,
	        [&] {
		        std::string path = copy("nobody", 0755);
		        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
		        listWith(path, 0600);
	        },
	        false, "the add-on belongs to another user"},
	    {"a link to an add-on of another user", true,
	        [&] {
		        std::string path = copy("nobody-target", 0755);
		        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
		        std::string link = copies + "/link";
		        ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
		        listWith(link, 0600);
	        },
	        false, "the add-on belongs to another user"},
	    {"a relative path", false,
	        [&] { listWith("tests/platform/deskbar/deskbar-fixture", 0600); }, false,
	        "the path is not absolute"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		if (c.needsRoot && !root)
			continue; // only root can make files of another user
		unlink(fLog.c_str());
		unlink(ListPath().c_str());
		ASSERT_NO_FATAL_FAILURE(c.prepare());
		std::string before = ReadFile(ListPath());
		size_t fixtures = Before("FixtureItem");
		size_t others = Before("OtherItem");
		RunResult login = StartAtLogin();
		EXPECT_EQ(login.exitCode, 0) << login.err;
		std::string log;
		if (c.listRefused) {
			// Nothing is loaded, the list stays as it was, and no host stays.
			EXPECT_TRUE(LiveHosts().empty());
			log = ReadFile(fLog);
			EXPECT_EQ(ReadFile(ListPath()), before);
		} else {
			// The other item still comes back; the refused one is dropped.
			pid_t host = WaitUntilBack("OtherItem", others);
			EXPECT_TRUE(WaitUntil([&] {
				return List() == std::vector<ListedItem>{{"OtherItem", kOtherFixture}};
			}));
			log = ReadFile(fLog);
			ASSERT_NO_FATAL_FAILURE(LogOut(host));
		}
		EXPECT_EQ(AttachedIn("FixtureItem").size(), fixtures) << "untrusted code was loaded";
		EXPECT_EQ(AboutItems(log), 1u) << log;
		EXPECT_NE(log.find(c.said), std::string::npos) << log;
		chmod(ListPath().c_str(), 0600);
	}
}

TEST_F(LoginItemsTest, ABadListIsReportedOnceTakenAsEmptyAndReplacedByTheNextAdd)
{
	std::string elsewhere = fDir.Path() + "/elsewhere";
	ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
	const std::string good = FormatItemList({{"OtherItem", kOtherFixture}});
	WriteFile(elsewhere + "/items", good);
	struct Case {
		const char* what;
		std::function<void()> make;
		const char* said;
		bool replaceable;
	} cases[] = {
	    {"empty", [&] { WriteFile(ListPath(), ""); }, "it is empty", true},
	    {"truncated", [&] { WriteFile(ListPath(), good.substr(0, good.size() - 3)); },
	        "it is truncated", true},
	    {"of another version",
	        [&] { WriteFile(ListPath(), "bdeskbar-host items 2\nOtherItem\t/x\nend\n"); },
	        "it is of another version (2)", true},
	    {"garbage", [&] { WriteFile(ListPath(), ReadFile(kOtherFixture).substr(0, 5000)); },
	        "it is not a list of tray items", true},
	    {"a folder", [&] { ASSERT_EQ(mkdir(ListPath().c_str(), 0700), 0); }, "it is a folder",
	        false},
	    {"a FIFO", [&] { ASSERT_EQ(mkfifo(ListPath().c_str(), 0600), 0); },
	        "it is not a regular file", true},
	    {"a link to a list elsewhere",
	        [&] { ASSERT_EQ(symlink((elsewhere + "/items").c_str(), ListPath().c_str()), 0); },
	        "it is a symbolic link", true},
	    {"over 1 MB",
	        [&] {
		        std::string huge = good;
		        huge.resize(1024 * 1024 + 1, '\n');
		        WriteFile(ListPath(), huge);
	        },
	        "it is larger than 1 MB", true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		unlink(fLog.c_str());
		std::error_code ignored;
		std::filesystem::remove_all(ListFolder(), ignored);
		mkdir(fConfig.c_str(), 0700);
		ASSERT_EQ(mkdir(ListFolder().c_str(), 0700), 0);
		ASSERT_NO_FATAL_FAILURE(c.make());

		// Started at login: one line, nothing loaded, no hang, no host left.
		RunResult login = StartAtLogin();
		EXPECT_FALSE(login.timedOut);
		EXPECT_EQ(login.exitCode, 0) << login.err;
		EXPECT_TRUE(LiveHosts().empty());
		std::string log = ReadFile(fLog);
		EXPECT_EQ(AboutItems(log), 1u) << log;
		EXPECT_NE(log.find(c.said), std::string::npos) << log;
		EXPECT_TRUE(AttachedIn("OtherItem").empty());

		// Started by a program: the same, and its item takes the list's place.
		size_t before = Before("FixtureItem");
		ASSERT_EQ(Add(kFixture), B_OK);
		pid_t host = WaitUntilBack("FixtureItem", before);
		EXPECT_EQ(BDeskbar().CountItems(), 1);
		if (c.replaceable) {
			struct stat info;
			ASSERT_EQ(lstat(ListPath().c_str(), &info), 0);
			EXPECT_TRUE(S_ISREG(info.st_mode));
			EXPECT_EQ(ReadFile(ListPath()), FormatItemList({{"FixtureItem", kFixture}}));
		} else {
			EXPECT_NE(ReadFile(fLog).find("cannot save the list of tray items"), std::string::npos)
			    << ReadFile(fLog);
		}
		// A list elsewhere that a link pointed to is left as it was.
		EXPECT_EQ(ReadFile(elsewhere + "/items"), good);
		EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
		EXPECT_EQ(Exit(host), 0);
	}
}

TEST_F(LoginItemsTest, AHostKilledDuringASaveLeavesTheOldListOrTheNew)
{
	// The list changes between {Other} and {Other, Fixture} as fast as a
	// client can add and remove; the host is stopped at random moments and
	// killed, most of the time with a save under way.
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	std::mt19937 random(static_cast<uint32>(seed));
	const std::vector<ListedItem> one = {{"OtherItem", kOtherFixture}};
	const std::vector<ListedItem> two = {{"OtherItem", kOtherFixture}, {"FixtureItem", kFixture}};
	BMessage add(platform::deskbar::kAddItem);
	add.AddString("path", kFixture);
	BMessage remove(platform::deskbar::kRemoveItemByName);
	remove.AddString("name", "FixtureItem");
	int midSave = 0;
	for (int round = 0; round < 12; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		size_t before = Before("OtherItem");
		status_t added = Add(kOtherFixture);
		ASSERT_TRUE(added == B_OK || added == B_NAME_IN_USE) << added;
		pid_t host = WaitUntilBack("OtherItem", before);
		ASSERT_GT(host, 0);
		// The new host cleared what the killed one's save left.
		EXPECT_FALSE(SaveUnderWay());

		std::atomic<bool> stop{false};
		std::thread churn([&] {
			while (!stop && Ask(add) != B_ERROR && Ask(remove) != B_ERROR) {
			}
		});
		bool caught = false;
		for (int attempt = 0; attempt < 300 && !caught; attempt++) {
			std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
			ASSERT_EQ(kill(host, SIGSTOP), 0);
			ASSERT_TRUE(WaitUntil([&] {
				std::string stat = ReadFile("/proc/" + std::to_string(host) + "/stat");
				return stat.find(") T") != std::string::npos;
			}));
			caught = SaveUnderWay();
			if (!caught)
				kill(host, SIGCONT);
		}
		midSave += caught ? 1 : 0;
		stop = true;
		ASSERT_EQ(kill(host, SIGKILL), 0);
		int status = 0;
		ASSERT_EQ(waitpid(host, &status, 0), host);
		churn.join();

		std::string why;
		std::vector<ListedItem> items;
		ASSERT_EQ(ParseItemList(ReadFile(ListPath()), &items, &why), B_OK) << why;
		EXPECT_TRUE(items == one || items == two) << FormatItemList(items);
		EXPECT_EQ(AboutItems(ReadFile(fLog)), 0u) << ReadFile(fLog);
	}
	// Most kills fall into a save; at least some must for the test to mean
	// anything.
	EXPECT_GE(midSave, 3) << "too few kills during a save";
	RecordProperty("kills_during_a_save", midSave);
}

TEST_F(LoginItemsTest, TwoHostsStartingAtOnceEndAsOneHostWithOneIcon)
{
	// The login starts the host while the user starts the program, which
	// adds its item: one host stays, and the item is in it once.
	WriteList({{"FixtureItem", kFixture}});
	for (int round = 0; round < 6; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		size_t before = Before("FixtureItem");
		std::atomic<int> ready{0};
		auto together = [&] {
			ready++;
			while (ready < 3) {
			}
		};
		RunResult logins[2];
		status_t added = B_ERROR;
		std::thread first([&] { together(), logins[0] = StartAtLogin(); });
		std::thread second([&] { together(), logins[1] = StartAtLogin(); });
		std::thread program([&] { together(), added = Add(kFixture); });
		first.join();
		second.join();
		program.join();
		for (const RunResult& login : logins) {
			EXPECT_TRUE(login.exitCode == platform::deskbar::kHostStarted ||
			            login.exitCode == platform::deskbar::kHostAlreadyRunning)
			    << login.exitCode << " " << login.err;
		}
		EXPECT_EQ(added, B_NAME_IN_USE);
		pid_t host = WaitUntilBack("FixtureItem", before);
		std::vector<pid_t> hosts = LiveHosts();
		ASSERT_EQ(hosts.size(), 1u);
		EXPECT_EQ(hosts[0], host);
		EXPECT_EQ(AttachedIn("FixtureItem").size(), before + 1);
		EXPECT_EQ(BDeskbar().CountItems(), 1);
		ASSERT_NO_FATAL_FAILURE(LogOut(host));
	}
	EXPECT_EQ(List(), (std::vector<ListedItem>{{"FixtureItem", kFixture}}));
}

TEST_F(LoginItemsTest, AnAddWhileALeavingHostHoldsTheLockStartsAHostOnceItIsGone)
{
	// A host started at login that brought nothing back holds the lock for a
	// moment and leaves without a socket; a program adding its item then
	// learns that a host runs, finds none, and must start one after all.
	std::string folder;
	ASSERT_EQ(platform::deskbar::SocketFolder(&folder), B_OK);
	std::string lockPath = folder + "/" + platform::deskbar::kLockName;
	int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(lock, 0);
	ASSERT_EQ(flock(lock, LOCK_EX), 0);
	int watch = inotify_init1(IN_CLOEXEC);
	ASSERT_GE(inotify_add_watch(watch, lockPath.c_str(), IN_CLOSE), 0);

	status_t added = B_ERROR;
	std::thread program([&] { added = Add(kFixture); });
	// The host the program started has seen the lock taken and left.
	pollfd ready = {watch, POLLIN, 0};
	ASSERT_EQ(poll(&ready, 1, 10000), 1) << "the program started no host";
	close(lock);
	program.join();
	close(watch);
	EXPECT_EQ(added, B_OK);
	pid_t host = WaitUntilBack("FixtureItem", 0);
	EXPECT_EQ(LiveHosts().size(), 1u);
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(Exit(host), 0);
}

TEST_F(LoginItemsTest, AListThatCannotBeSavedStaysAsItWasAndTheItemRunsForTheSession)
{
	// A disk that is full for anything longer than a list of one item: files
	// may not grow beyond that (the host ignores SIGXFSZ, so writes fail as
	// on a full disk). The host stays in the foreground, its standard error
	// a pipe, which no file-size limit touches.
#if defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "ThreadSanitizer's runtime itself dies of a file-size limit (SIGBUS)";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
	GTEST_SKIP() << "ThreadSanitizer's runtime itself dies of a file-size limit (SIGBUS)";
#endif
#endif
	WriteList({{"OtherItem", kOtherFixture}});
	const std::string one = ReadFile(ListPath());
	rlimit old;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
	rlimit full = old;
	full.rlim_cur = one.size() + 40;
	int errors[2];
	ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
	char* argv[] = {const_cast<char*>(kHost), const_cast<char*>("--foreground"), nullptr};
	pid_t host = -1;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
	int spawned = posix_spawn(&host, kHost, &actions, nullptr, argv, environ);
	setrlimit(RLIMIT_FSIZE, &old);
	posix_spawn_file_actions_destroy(&actions);
	close(errors[1]);
	ASSERT_EQ(spawned, 0);
	std::string said;
	std::thread reader([&] {
		char buffer[4096];
		ssize_t got;
		while ((got = read(errors[0], buffer, sizeof(buffer))) > 0)
			said.append(buffer, static_cast<size_t>(got));
	});
	WaitUntilBack("OtherItem", 0);

	// Added, it runs; the list that would hold it does not fit and stays.
	size_t before = Before("FixtureItem");
	EXPECT_EQ(Add(kFixture), B_OK);
	WaitUntilBack("FixtureItem", before);
	EXPECT_EQ(ReadFile(ListPath()), one);
	EXPECT_FALSE(SaveUnderWay()) << "the failed save left its file";
	// Removed, the list that is saved fits again; with the last item the
	// list goes, which needs no room.
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(ReadFile(ListPath()), one);
	EXPECT_EQ(BDeskbar().RemoveItem("OtherItem"), B_OK);
	EXPECT_EQ(Exit(host), 0);
	reader.join();
	close(errors[0]);
	EXPECT_FALSE(FileExists(ListPath()));
	EXPECT_EQ(Count(said, "cannot save the list of tray items"), 1u) << said;
	EXPECT_NE(said.find("it stays as it was"), std::string::npos) << said;
}

TEST_F(LoginItemsTest, AnItemThatEndsTheHostAsItLoadsIsDroppedByTheNextStart)
{
	// The first item's file ends every process that loads it, as a damaged
	// add-on does.
	ScopedEnv exits("LW_FIXTURE_EXIT", "FixtureItem");
	WriteList({{"FixtureItem", kFixture}, {"OtherItem", kOtherFixture}});
	RunResult login = StartAtLogin();
	EXPECT_EQ(login.exitCode, 0) << login.err;
	ASSERT_TRUE(WaitUntil([&] { return FileExists(fMarkers + "/FixtureItem.loaded"); }));
	EXPECT_TRUE(WaitUntil([&] { return LiveHosts().empty(); }));
	EXPECT_TRUE(AttachedIn("OtherItem").empty());

	// The next start does not load it again: it is dropped, in one line,
	// and the other item comes back.
	login = StartAtLogin();
	EXPECT_EQ(login.exitCode, 0) << login.err;
	pid_t host = WaitUntilBack("OtherItem", 0);
	EXPECT_EQ(Count(Marker("FixtureItem", "loaded"), "pid "), 1u) << "its code ran again";
	EXPECT_TRUE(WaitUntil([&] {
		return List() == std::vector<ListedItem>{{"OtherItem", kOtherFixture}};
	}));
	std::string log = ReadFile(fLog);
	EXPECT_EQ(Count(log, "\"FixtureItem\""), 1u) << log;
	EXPECT_EQ(AboutItems(log), 1u) << log;

	// The other item's load finished: a later start brings it back as well.
	ASSERT_NO_FATAL_FAILURE(LogOut(host));
	size_t before = Before("OtherItem");
	ASSERT_EQ(StartAtLogin().exitCode, 0);
	WaitUntilBack("OtherItem", before);
	EXPECT_EQ(AboutItems(ReadFile(fLog)), 1u) << ReadFile(fLog);
}

TEST_F(LoginItemsTest, AHostKilledWhileItLoadsAnItemLeavesTheOthersToTheNextStart)
{
	// The first item's view waits in its constructor until the host is
	// killed.
	std::string fifo = fDir.Path() + "/block";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	WriteList({{"FixtureItem", kFixture}, {"OtherItem", kOtherFixture}});
	{
		ScopedEnv block("LW_FIXTURE_BLOCK", fifo);
		ASSERT_EQ(StartAtLogin().exitCode, 0);
	}
	ASSERT_TRUE(WaitUntil([&] { return FileExists(fMarkers + "/FixtureItem.blocking"); }));
	pid_t killed = atoi(Marker("FixtureItem", "blocking").c_str() + 4);
	ASSERT_GT(killed, 0);
	ASSERT_EQ(kill(killed, SIGKILL), 0);
	ASSERT_TRUE(WaitUntil([&] { return LiveHosts().empty(); }));
	unlink(fifo.c_str());

	ASSERT_EQ(StartAtLogin().exitCode, 0);
	pid_t host = WaitUntilBack("OtherItem", 0);
	EXPECT_NE(host, killed);
	EXPECT_TRUE(AttachedIn("FixtureItem").empty());
	EXPECT_TRUE(WaitUntil([&] {
		return List() == std::vector<ListedItem>{{"OtherItem", kOtherFixture}};
	}));
	std::string log = ReadFile(fLog);
	EXPECT_EQ(Count(log, "\"FixtureItem\""), 1u) << log;
	EXPECT_EQ(BDeskbar().CountItems(), 1);
}

TEST_F(LoginItemsTest, OnlyTheMarkOfAHostThatIsGoneDropsItsItem)
{
	// Marks left as a host would leave them, by processes that are not
	// there any more, or by none.
	pid_t child = fork();
	if (child == 0)
		_exit(0);
	ASSERT_EQ(waitpid(child, nullptr, 0), child);
	platform::login::ProcessId self = platform::login::ThisProcess();
	ListedItem item{"FixtureItem", kFixture};
	auto mark = [&](platform::login::ProcessId host) {
		return platform::login::FormatLoadingMark({host, item});
	};
	platform::login::ProcessId gone = {self.boot, child, self.started};
	platform::login::ProcessId reused = {self.boot, self.pid, self.started + 1};
	platform::login::ProcessId earlierBoot = {"an-earlier-boot", self.pid, self.started};
	struct Case {
		const char* what;
		std::string bytes;
		bool dropped;
		const char* said;
	} cases[] = {
	    {"a host that is gone", mark(gone), true, "was being loaded when its host ended"},
	    {"a pid that another process took since", mark(reused), true,
	        "was being loaded when its host ended"},
	    {"a host of an earlier boot", mark(earlierBoot), true,
	        "was being loaded when its host ended"},
	    {"no mark at all", "bdeskbar-host loading\n", false, "is not read"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		unlink(fLog.c_str());
		WriteList({item, {"OtherItem", kOtherFixture}});
		WriteFile(ListFolder() + "/loading", c.bytes);
		size_t fixtures = Before("FixtureItem");
		size_t others = Before("OtherItem");
		ASSERT_EQ(StartAtLogin().exitCode, 0);
		pid_t host = WaitUntilBack("OtherItem", others);
		if (c.dropped) {
			EXPECT_TRUE(WaitUntil([&] {
				return List() == std::vector<ListedItem>{{"OtherItem", kOtherFixture}};
			}));
			EXPECT_EQ(AttachedIn("FixtureItem").size(), fixtures);
		} else {
			WaitUntilBack("FixtureItem", fixtures);
			EXPECT_EQ(List().size(), 2u);
		}
		std::string log = ReadFile(fLog);
		EXPECT_NE(log.find(c.said), std::string::npos) << log;
		EXPECT_FALSE(FileExists(ListFolder() + "/loading"));
		ASSERT_NO_FATAL_FAILURE(LogOut(host));
	}
}
