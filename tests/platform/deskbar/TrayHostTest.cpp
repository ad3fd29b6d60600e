// The tray host end to end, on the headless backend: each test has its own
// runtime folder, so its own host, which BDeskbar starts. The fixture items
// run inside the host and report through marker files (see
// fixture/FixtureItem.cpp). This process adopts the host once its first
// process has left (it is a child subreaper), so that the host's exit status
// is seen.
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>

#include <deskbar/DeskbarProtocol.h>

#include "Seed.h"
#include "TrayHostFixture.h"

using namespace std::chrono_literals;
using deskbar_test::FileExists;
using deskbar_test::ReadFile;
using deskbar_test::ScopedEnv;
using testsupport::WaitUntil;

using TrayHostTest = deskbar_test::TrayHostTest;
using deskbar_test::kFixture;
using deskbar_test::kOtherFixture;
using deskbar_test::kRolesFixture;

TEST_F(TrayHostTest, AddItemStartsTheHostAndTheItemLivesUntilRemoved)
{
	ASSERT_FALSE(BDeskbar().IsRunning());
	int32 id = 0;
	ASSERT_EQ(Add(kFixture, &id), B_OK);
	EXPECT_GT(id, 0);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 3)) << "the item's runner does not tick";
	pid_t host = HostOf("FixtureItem");
	EXPECT_GT(host, 0);
	EXPECT_NE(host, getpid());

	BDeskbar deskbar;
	EXPECT_TRUE(deskbar.IsRunning());
	EXPECT_TRUE(deskbar.HasItem("FixtureItem"));
	EXPECT_TRUE(deskbar.HasItem(id));
	EXPECT_FALSE(deskbar.HasItem("OtherItem"));
	EXPECT_FALSE(deskbar.HasItem(id + 1));
	EXPECT_EQ(deskbar.CountItems(), 1);
	BString name;
	EXPECT_EQ(deskbar.GetItemInfo(id, &name), B_OK);
	EXPECT_STREQ(name.String(), "FixtureItem");
	int32 found = 0;
	EXPECT_EQ(deskbar.GetItemInfo("FixtureItem", &found), B_OK);
	EXPECT_EQ(found, id);

	// The socket lies in a folder closed to others.
	struct stat info;
	ASSERT_EQ(lstat(Folder().c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0700u);
	ASSERT_EQ(lstat(SocketPath().c_str(), &info), 0);
	EXPECT_TRUE(S_ISSOCK(info.st_mode));

	// A second item of the same name is refused and the first stays as it is.
	int32 ticks = Ticks("FixtureItem");
	int32 second = -7;
	EXPECT_EQ(Add(kFixture, &second), B_NAME_IN_USE);
	EXPECT_EQ(second, -7);
	EXPECT_EQ(deskbar.CountItems(), 1);
	EXPECT_TRUE(WaitForTicks("FixtureItem", ticks + 3));
	EXPECT_EQ(Marker("FixtureItem", "attached"), "pid " + std::to_string(host) + "\n");

	// Removed, the item is gone at once; its view is destroyed, and with the
	// last item the host leaves and takes its socket along.
	EXPECT_EQ(deskbar.RemoveItem("FixtureItem"), B_OK);
	EXPECT_FALSE(deskbar.HasItem("FixtureItem"));
	EXPECT_EQ(HostExit(host), 0);
	EXPECT_EQ(Marker("FixtureItem", "destroyed"), "in-handler 0");
	EXPECT_FALSE(FileExists(SocketPath()));
	EXPECT_FALSE(deskbar.IsRunning());
	EXPECT_EQ(deskbar.RemoveItem("FixtureItem"), B_NAME_NOT_FOUND);
}

TEST_F(TrayHostTest, ItemsAreRemovedByIdOneAtATime)
{
	int32 first = 0;
	int32 second = 0;
	ASSERT_EQ(Add(kOtherFixture, &first), B_OK);
	ASSERT_EQ(Add(kFixture, &second), B_OK);
	EXPECT_NE(first, second);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 2));
	ASSERT_TRUE(WaitForTicks("OtherItem", 2));
	pid_t host = HostOf("FixtureItem");
	EXPECT_EQ(HostOf("OtherItem"), host);
	EXPECT_EQ(BDeskbar().CountItems(), 2);

	EXPECT_EQ(BDeskbar().RemoveItem(first), B_OK);
	EXPECT_TRUE(WaitUntil([&] { return FileExists(fMarkers + "/OtherItem.destroyed"); }));
	EXPECT_EQ(BDeskbar().RemoveItem(first), B_NAME_NOT_FOUND);
	int32 ticks = Ticks("FixtureItem");
	EXPECT_TRUE(WaitForTicks("FixtureItem", ticks + 3)) << "the other item stopped";
	EXPECT_EQ(HostExit(host, 100ms), -2) << "the host left with an item in the tray";

	EXPECT_EQ(BDeskbar().RemoveItem(second), B_OK);
	EXPECT_EQ(HostExit(host), 0);
	EXPECT_FALSE(FileExists(SocketPath()));
}

TEST_F(TrayHostTest, AnItemRemovesItselfFromItsOwnHandler)
{
	ScopedEnv quit("LW_FIXTURE_QUIT", "FixtureItem");
	ASSERT_EQ(Add(kFixture), B_OK);
	// The call made on the tray window's thread returns (no deadlock) with
	// success, and the view is destroyed only after that handler is done.
	ASSERT_TRUE(WaitUntil([&] { return FileExists(fMarkers + "/FixtureItem.destroyed"); }));
	pid_t host = HostOf("FixtureItem");
	EXPECT_EQ(Marker("FixtureItem", "removed"), "0");
	EXPECT_EQ(Marker("FixtureItem", "destroyed"), "in-handler 0");
	EXPECT_EQ(HostExit(host), 0);
	EXPECT_FALSE(FileExists(SocketPath()));
}

TEST_F(TrayHostTest, WindowsOfARemovedItemLoseTheirMessagesAndTheHostGoesOn)
{
	ScopedEnv window("LW_FIXTURE_WINDOW", "FixtureItem");
	ASSERT_EQ(Add(kOtherFixture), B_OK);
	ASSERT_EQ(Add(kFixture), B_OK);
	auto counts = [&](int* sent, int* lost) {
		return sscanf(Marker("FixtureItem", "window").c_str(), "sent %d lost %d", sent, lost) == 2;
	};
	int sent = 0;
	int lost = 0;
	ASSERT_TRUE(WaitUntil([&] { return counts(&sent, &lost) && sent >= 3; }));
	EXPECT_EQ(lost, 0);
	pid_t host = HostOf("FixtureItem");

	ASSERT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	ASSERT_TRUE(WaitUntil([&] { return FileExists(fMarkers + "/FixtureItem.destroyed"); }));
	// The window keeps sending to the view that is gone; nothing breaks.
	EXPECT_TRUE(WaitUntil([&] { return counts(&sent, &lost) && lost >= 5; }));
	EXPECT_TRUE(BDeskbar().HasItem("OtherItem"));
	int32 ticks = Ticks("OtherItem");
	EXPECT_TRUE(WaitForTicks("OtherItem", ticks + 3));

	// The last item goes while the window is still open: a clean exit.
	EXPECT_EQ(BDeskbar().RemoveItem("OtherItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
	EXPECT_FALSE(FileExists(SocketPath()));
}

TEST_F(TrayHostTest, MalformedAndHostileRequestsChangeNothing)
{
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	using namespace platform::deskbar;

	auto request = [](uint32 code, const char* field, const char* value) {
		BMessage message(code);
		if (field != nullptr)
			message.AddString(field, value);
		return Frame(message.Flatten());
	};
	deskbar_test::TempDir files;
	std::string text = files.Path() + "/text";
	std::ofstream(text) << "not a program\n";
	struct Case {
		const char* what;
		std::string bytes;
		status_t expected; // a reply's status, or kClosed
	};
	const std::vector<Case> cases = {
	    {"oversized length", std::string("\xff\xff\xff\x7f", 4) + "xxxx", B_BAD_DATA},
	    {"zero length", std::string("\0\0\0\0", 4), B_BAD_DATA},
	    {"garbage", Frame("this is no message at all"), B_BAD_DATA},
	    {"truncated length", std::string("\x10\0", 2), kClosed},
	    {"truncated message", Frame(BMessage(kCountItems).Flatten()).substr(0, 9), kClosed},
	    {"nothing", "", kClosed},
	    {"unknown request", request('evil', "name", "FixtureItem"), B_BAD_VALUE},
	    {"a reply as request", Frame(MakeReply(B_OK).Flatten()), B_BAD_VALUE},
	    {"remove without a name", request(kRemoveItemByName, nullptr, nullptr), B_BAD_VALUE},
	    {"remove by id as text", request(kRemoveItemById, "id", "1"), B_BAD_VALUE},
	    {"remove an unknown item", request(kRemoveItemByName, "name", "Nobody"), B_NAME_NOT_FOUND},
	    {"add a relative path", request(kAddItem, "path", "deskbar-fixture"), B_BAD_VALUE},
	    {"add a missing file", request(kAddItem, "path", "/no/such/add-on"), B_ENTRY_NOT_FOUND},
	    {"add a folder", request(kAddItem, "path", "/tmp"), B_NOT_ALLOWED},
	    {"add a text file", request(kAddItem, "path", text.c_str()), B_BAD_VALUE},
	    {"add a program without the entry", request(kAddItem, "path", kRolesFixture), B_BAD_VALUE},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(SendRaw(c.bytes), c.expected) << c.what;
	}

	// A peer that stalls half-way through a frame holds nobody up: once the
	// host has read what it sent (nothing of it is left in the socket), the
	// next client is answered while the stalled one still waits.
	int staller = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address;
	socklen_t length;
	platform::deskbar::MakeSocketAddress(SocketPath(), &address, &length);
	ASSERT_EQ(connect(staller, reinterpret_cast<sockaddr*>(&address), length), 0);
	ASSERT_EQ(send(staller, "\x40\0\0\0", 4, MSG_NOSIGNAL), 4);
	EXPECT_TRUE(WaitUntil([&] {
		int unread = -1;
		return ioctl(staller, SIOCOUTQ, &unread) == 0 && unread == 0;
	})) << "the host never read the stalled peer's bytes";
	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
	close(staller);

	// The item and the host are as they were.
	EXPECT_EQ(BDeskbar().CountItems(), 1);
	int32 ticks = Ticks("FixtureItem");
	EXPECT_TRUE(WaitForTicks("FixtureItem", ticks + 3));
	EXPECT_EQ(Marker("FixtureItem", "attached"), "pid " + std::to_string(host) + "\n");
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}

TEST_F(TrayHostTest, APeerOfAnotherUserIsRefused)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to connect as another user; the check itself is tested alone";
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	// Let the stranger reach the socket, so that only the host's own check
	// stands in the way.
	ASSERT_EQ(chmod(fDir.Path().c_str(), 0711), 0);
	ASSERT_EQ(chmod(fRuntime.c_str(), 0711), 0);
	ASSERT_EQ(chmod(Folder().c_str(), 0711), 0);
	ASSERT_EQ(chmod(SocketPath().c_str(), 0777), 0);
	std::string frame = Frame(BMessage(platform::deskbar::kCountItems).Flatten());
	pid_t child = fork();
	if (child == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(3);
		status_t status = SendRaw(frame);
		_exit(status == kClosed ? 0 : status == B_ERROR ? 2 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	chmod(Folder().c_str(), 0700);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the stranger got an answer, 2: could not connect";
	EXPECT_EQ(BDeskbar().CountItems(), 1);
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}

TEST_F(TrayHostTest, WithoutADisplayTheHostDoesNotStart)
{
	ScopedEnv backend("BPLATFORM_BACKEND", std::nullopt);
	deskbar_test::RunResult run = deskbar_test::RunProgram(kFixture, {"install"});
	EXPECT_EQ(run.exitCode, 1);
	EXPECT_EQ(run.out, "install: " + std::to_string(B_NOT_SUPPORTED) + "\n");
	// One line on standard error, saying why.
	EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
	EXPECT_NE(run.err.find("no display to show the tray on"), std::string::npos) << run.err;
	// Nothing is left running: this process would have adopted it.
	EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
	EXPECT_EQ(errno, ECHILD);
	EXPECT_FALSE(FileExists(SocketPath()));
	EXPECT_FALSE(BDeskbar().IsRunning());
}

TEST_F(TrayHostTest, AProgramInstallsItsOwnFileFoundByItsSignature)
{
	deskbar_test::RunResult run = deskbar_test::RunProgram(kFixture, {"install"});
	ASSERT_FALSE(run.timedOut) << "the host kept the program's output open";
	EXPECT_EQ(run.out, "install: 0\n") << run.err;
	EXPECT_EQ(run.exitCode, 0);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	EXPECT_EQ(deskbar_test::RunProgram(kFixture, {"has", "FixtureItem"}).out, "yes\n");
	EXPECT_EQ(deskbar_test::RunProgram(kFixture, {"has", "OtherItem"}).out, "no\n");
	run = deskbar_test::RunProgram(kFixture, {"install"});
	EXPECT_EQ(run.out, "install: " + std::to_string(B_NAME_IN_USE) + "\n");
	EXPECT_EQ(deskbar_test::RunProgram(kFixture, {"remove", "FixtureItem"}).out, "remove: 0\n");
	EXPECT_EQ(HostExit(host), 0);
}

TEST_F(TrayHostTest, TheHostIsFoundWhereTheBuildPutItAndAStaleSocketIsReplaced)
{
	// A socket file left behind by a host that died.
	std::string folder;
	ASSERT_EQ(platform::deskbar::SocketFolder(&folder), B_OK);
	int stale = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address;
	socklen_t length;
	ASSERT_EQ(platform::deskbar::MakeSocketAddress(SocketPath(), &address, &length), B_OK);
	ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), length), 0);
	close(stale);
	ASSERT_TRUE(FileExists(SocketPath()));
	EXPECT_FALSE(BDeskbar().IsRunning());

	{
		// A configured host that is no program is not run.
		deskbar_test::TempDir other;
		ScopedEnv bad("BDESKBAR_HOST", other.Path());
		EXPECT_EQ(Add(kFixture), B_LAUNCH_FAILED_EXECUTABLE);
	}
	ScopedEnv unset("BDESKBAR_HOST", std::nullopt);
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
	EXPECT_FALSE(FileExists(SocketPath()));
}

TEST_F(TrayHostTest, TwoProgramsAddingAtOnceShareOneHost)
{
	status_t results[2] = {B_ERROR, B_ERROR};
	std::thread first([&] { results[0] = Add(kFixture); });
	std::thread second([&] { results[1] = Add(kOtherFixture); });
	first.join();
	second.join();
	EXPECT_EQ(results[0], B_OK);
	EXPECT_EQ(results[1], B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	ASSERT_TRUE(WaitForTicks("OtherItem", 1));
	pid_t host = HostOf("FixtureItem");
	EXPECT_EQ(HostOf("OtherItem"), host);
	EXPECT_EQ(BDeskbar().CountItems(), 2);
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(BDeskbar().RemoveItem("OtherItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}

TEST_F(TrayHostTest, ASignalToTheHostRemovesItsItemsAndItsSocket)
{
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	ASSERT_EQ(kill(host, SIGTERM), 0);
	EXPECT_EQ(HostExit(host), 0);
	EXPECT_EQ(Marker("FixtureItem", "destroyed"), "in-handler 0");
	EXPECT_FALSE(FileExists(SocketPath()));
}

TEST_F(TrayHostTest, RandomlyDamagedRequestsLeaveTheHostWorking)
{
	ASSERT_EQ(Add(kFixture), B_OK);
	ASSERT_TRUE(WaitForTicks("FixtureItem", 1));
	pid_t host = HostOf("FixtureItem");
	using namespace platform::deskbar;
	// Requests that harm nothing even when a damaged byte turns them into
	// another valid request.
	std::vector<std::string> bases;
	for (uint32 code : {kHasItemByName, kRemoveItemByName, kItemInfoByName}) {
		BMessage message(code);
		message.AddString("name", "Nobody");
		bases.push_back(message.Flatten());
	}
	BMessage add(kAddItem);
	add.AddString("path", "/nonexistent/add-on");
	bases.push_back(add.Flatten());

	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	std::mt19937 random(static_cast<uint32>(seed));
	for (int round = 0; round < 150; round++) {
		std::string payload = bases[random() % bases.size()];
		for (int flips = 0; flips < 1 + round % 5; flips++)
			payload[random() % payload.size()] = static_cast<char>(random());
		if (round % 7 == 0)
			payload.resize(random() % payload.size());
		std::string frame = round % 11 == 0 ? payload : Frame(payload);
		status_t status = SendRaw(frame);
		// An answer, an error answer or a closed connection, and the host is
		// still there for the next one.
		EXPECT_NE(status, B_ERROR) << "round " << round;
		if (HasFailure())
			break;
	}
	EXPECT_EQ(BDeskbar().CountItems(), 1);
	int32 ticks = Ticks("FixtureItem");
	EXPECT_TRUE(WaitForTicks("FixtureItem", ticks + 2));
	EXPECT_EQ(BDeskbar().RemoveItem("FixtureItem"), B_OK);
	EXPECT_EQ(HostExit(host), 0);
}
