// The pieces of the tray's protocol that stand on their own: the socket's
// folder, the peer check, the request check and the frames.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <Deskbar.h>
#include <Message.h>

#include <deskbar/DeskbarProtocol.h>

#include "DeskbarTestSupport.h"

using namespace platform::deskbar;
using deskbar_test::TempDir;

namespace {

// Uses lstat, so a symbolic link reports its own mode and not its target's. A path that cannot be
// read gives 0, which never equals the 0700 the tests expect, so a missing folder fails the check.
mode_t ModeOf(const std::string& path)
{
	struct stat info;
	if (lstat(path.c_str(), &info) != 0)
		return 0;
	// The mask keeps the set-id and sticky bits beside the nine permission bits, so a folder with
	// mode 02700 would not pass for 0700.
	return info.st_mode & 07777;
}

// A connected pair of sockets, closed at the end.
struct SocketPair {
	// -1 marks an end that is not open; the destructor skips it.
	int fds[2] = {-1, -1};
	SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
	~SocketPair()
	{
		for (int fd : fds) {
			if (fd >= 0)
				close(fd);
		}
	}
	// Ends the stream for whoever reads fds[1]. The slot goes back to -1 so that the destructor
	// does not close the same number again, which by then could belong to another descriptor.
	void CloseWriter()
	{
		close(fds[0]);
		fds[0] = -1;
	}
};

} // namespace

TEST(DeskbarSocketFolder, IsMadeInTheRuntimeFolderClosedToOthers)
{
	TempDir runtime;
	TempDir fallback;
	std::string folder;
	ASSERT_EQ(
	    SocketFolderFor(runtime.Path().c_str(), fallback.Path().c_str(), geteuid(), &folder), B_OK);
	EXPECT_EQ(folder, runtime.Path() + "/bplatform");
	EXPECT_EQ(ModeOf(folder), 0700u);

	// A folder of the user's that others may enter is closed to them.
	ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
	// The second call finds the folder already there with mode 0755 and has to bring it back to
	// 0700 instead of refusing it or using the fallback.
	ASSERT_EQ(
	    SocketFolderFor(runtime.Path().c_str(), fallback.Path().c_str(), geteuid(), &folder), B_OK);
	EXPECT_EQ(ModeOf(folder), 0700u);
}

// All four cases share one fallback folder: the first call creates it, and the later ones must
// accept it as they find it.
TEST(DeskbarSocketFolder, FallsBackWhenTheRuntimeFolderIsMissingOrOpen)
{
	TempDir fallback;
	const std::string expected = fallback.Path() + "/bplatform-" + std::to_string(geteuid());
	TempDir open;
	// chmod sets the mode exactly, whatever the umask is.
	ASSERT_EQ(chmod(open.Path().c_str(), 0777), 0);
	const std::vector<std::pair<const char*, std::string>> cases = {
	    {"unset", ""},
	    {"relative", "run/user"},
	    {"missing", fallback.Path() + "/missing"},
	    {"writable by others", open.Path()},
	};
	for (const auto& [what, runtime] : cases) {
		std::string folder;
		// A std::string cannot hold a null pointer, so the label "unset" selects nullptr and the
		// empty string in that row is not passed on.
		const char* value = std::string(what) == "unset" ? nullptr : runtime.c_str();
		ASSERT_EQ(SocketFolderFor(value, fallback.Path().c_str(), geteuid(), &folder), B_OK)
		    << what;
		EXPECT_EQ(folder, expected) << what;
		EXPECT_EQ(ModeOf(folder), 0700u) << what;
	}
}

TEST(DeskbarSocketFolder, RefusesAFolderThatIsNotTheUsersOwn)
{
	TempDir base;
	// No call in this test may fill this in. It is compared with "" at the very end, after all
	// three refusals.
	std::string folder;
	const std::string fallback = base.Path() + "/bplatform-" + std::to_string(geteuid());

	// A symbolic link in its place, even to a good folder.
	TempDir elsewhere;
	// The link's target is a fresh folder of the same user, so only the link itself can be the
	// reason for the refusal.
	ASSERT_EQ(symlink(elsewhere.Path().c_str(), fallback.c_str()), 0);
	EXPECT_EQ(SocketFolderFor(nullptr, base.Path().c_str(), geteuid(), &folder), B_NOT_ALLOWED);
	ASSERT_EQ(unlink(fallback.c_str()), 0);

	// A file in its place.
	std::ofstream(fallback) << "x";
	// Only the failure is fixed here, not which error a plain file gives.
	EXPECT_NE(SocketFolderFor(nullptr, base.Path().c_str(), geteuid(), &folder), B_OK);
	ASSERT_EQ(unlink(fallback.c_str()), 0);

	// Someone else's folder (asked for as another user).
	ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
	// Makes a foreign folder without needing root: the name is moved to the next user id while the
	// owner stays the same. Run as user 1000, the folder is called bplatform-1001 but belongs to
	// 1000, so a request on behalf of 1001 finds the wrong owner.
	const std::string other = base.Path() + "/bplatform-" + std::to_string(geteuid() + 1);
	ASSERT_EQ(rename(fallback.c_str(), other.c_str()), 0);
	EXPECT_EQ(
	    SocketFolderFor(nullptr, base.Path().c_str(), geteuid() + 1, &folder), B_PERMISSION_DENIED);
	// A refused folder keeps its mode.
	EXPECT_EQ(ModeOf(other), 0700u);
	EXPECT_EQ(folder, "");
}

namespace {

// Any id other than root's serves, because the test that uses it runs only as root. lchown takes
// plain numbers, so no account has to exist for it.
constexpr uid_t kStranger = 65534;

// Entries in a folder, as "name uid" lines in the order of their names.
std::set<std::string> EntriesOf(const std::string& folder)
{
	std::set<std::string> entries;
	std::error_code error;
	// The error_code overload makes a folder that cannot be opened give an empty set instead of an
	// exception. The iterator does not descend, so a nested tree shows up as its top entry alone.
	for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
		struct stat info;
		lstat(entry.path().c_str(), &info);
		entries.insert(entry.path().filename().string() + " " + std::to_string(info.st_uid));
	}
	return entries;
}

// Creates a file or folder and then hands it to kStranger, which takes root. Results are not
// checked here; a plant that failed shows up later as a wrong note or wrong entries. The parent
// must already exist, since mkdir makes a single level.
void Plant(const std::string& path, bool folder = false)
{
	if (folder)
		mkdir(path.c_str(), 0755);
	else
		std::ofstream(path) << "planted";
	lchown(path.c_str(), kStranger, kStranger);
}

} // namespace

// Each case prepares a runtime folder owned by root, lets the row plant entries in it, and then
// compares the chosen folder, its mode, what is left inside and the note.
TEST(DeskbarSocketFolder, EntriesOfOthersAreRemovedOrTheFolderIsRefused)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to leave files as another user";
	const std::string me = std::to_string(geteuid());
	const std::string stranger = std::to_string(kStranger);
	struct Case {
		const char* what;
		mode_t mode;
		std::function<void(const std::string& folder)> plant;
		bool fallback; // the folder is refused and the fallback used
		// The entries expected in the runtime folder afterwards, even where the fallback was
		// chosen instead.
		std::set<std::string> left;
		const char* said; // in the note; "" for an empty note
	};
	const std::vector<Case> cases = {
	    {"in order", 0700, [](const std::string& f) { std::ofstream(f + "/deskbar.lock"); }, false,
	        {"deskbar.lock " + me}, ""},
	    {"open, with a stranger's socket and lock", 0777,
	        [](const std::string& f) {
		        Plant(f + "/deskbar");
		        Plant(f + "/deskbar.lock");
	        },
	        false, {}, "was open to others and is closed now; 2 entries of other users removed"},
	    {"closed, with a stranger's lock left", 0700,
	        [](const std::string& f) { Plant(f + "/deskbar.lock"); }, false, {},
	        "1 entry of other users removed"},
	    {"a stranger's folder with files in it", 0770,
	        [](const std::string& f) {
		        // The stranger's folder holds a file, so it can only go if its contents go first.
		        // The note still counts it as one entry, because only the top level is counted.
		        Plant(f + "/deskbar", true);
		        Plant(f + "/deskbar/inside");
		        // This lock is created by root, the user running the test, and therefore has to
		        // survive the cleaning.
		        std::ofstream(f + "/deskbar.lock");
	        },
	        false, {"deskbar.lock " + me}, "1 entry of other users removed"},
	    {"a stranger's tree too deep to remove", 0777,
	        [](const std::string& f) {
		        std::string path = f;
		        // Builds d/d/d and so on, twelve levels deep, parents first. The removal gives up
		        // on such a tree, so its top "d" remains with the stranger's id and the fallback
		        // is used.
		        for (int depth = 0; depth < 12; depth++) {
			        path += "/d";
			        Plant(path, true);
		        }
	        },
	        true, {"d " + stranger}, "cannot be removed; using "},
	};
	for (const Case& c : cases) {
		TempDir runtime;
		TempDir base;
		const std::string wanted = runtime.Path() + "/bplatform";
		ASSERT_EQ(mkdir(wanted.c_str(), 0700), 0);
		c.plant(wanted);
		// The mode is set after planting and with chmod, because mkdir would let the umask cut a
		// mode such as 0777.
		ASSERT_EQ(chmod(wanted.c_str(), c.mode), 0);
		std::string folder;
		std::string note;
		ASSERT_EQ(
		    SocketFolderFor(runtime.Path().c_str(), base.Path().c_str(), geteuid(), &folder, &note),
		    B_OK)
		    << c.what;
		const std::string fallback = base.Path() + "/bplatform-" + me;
		EXPECT_EQ(folder, c.fallback ? fallback : wanted) << c.what;
		EXPECT_EQ(ModeOf(folder), 0700u) << c.what;
		EXPECT_EQ(EntriesOf(wanted), c.left) << c.what;
		// An empty note needs a comparison of its own: find("") succeeds at position 0 in every
		// string, so the search below would accept any note.
		if (c.said[0] == '\0') {
			EXPECT_EQ(note, "") << c.what;
		} else {
			EXPECT_NE(note.find(c.said), std::string::npos) << c.what << ": " << note;
		}
	}

	// The fallback itself in that state: no folder at all.
	TempDir base;
	const std::string fallback = base.Path() + "/bplatform-" + me;
	ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
	std::string path = fallback;
	for (int depth = 0; depth < 12; depth++) {
		path += "/d";
		Plant(path, true);
	}
	std::string folder;
	// With no runtime folder given and the fallback holding a tree that cannot be removed, there
	// is nowhere further to turn, so the call fails.
	EXPECT_EQ(SocketFolderFor(nullptr, base.Path().c_str(), geteuid(), &folder), B_NOT_ALLOWED);
}

TEST(DeskbarPeers, OnlyTheHostsOwnUserMayTalk)
{
	const uid_t self = 1000;
	// The ucred values are pid, uid and gid, in that order.
	EXPECT_TRUE(IsAllowedPeer(ucred{1234, self, 100}, self));
	EXPECT_FALSE(IsAllowedPeer(ucred{1234, self + 1, 100}, self));
	EXPECT_FALSE(IsAllowedPeer(ucred{1234, 0, 0}, self));   // not even root
	EXPECT_FALSE(IsAllowedPeer(ucred{0, self, 100}, self)); // no process
	// Root is accepted when the host itself runs as root: the rule compares the two user ids and
	// has no special case for 0.
	EXPECT_TRUE(IsAllowedPeer(ucred{1, 0, 0}, 0));

	// This process made both ends of the pair, so the peer reported for one end must be the test
	// itself.
	SocketPair pair;
	ucred peer;
	ASSERT_EQ(PeerCredentials(pair.fds[0], &peer), B_OK);
	EXPECT_EQ(peer.uid, geteuid());
	EXPECT_EQ(peer.pid, getpid());
	EXPECT_TRUE(IsAllowedPeer(peer, geteuid()));
}

TEST(DeskbarRequests, AreCheckedCompletelyBeforeAnythingHappens)
{
	struct Case {
		const char* what;
		std::function<BMessage()> make;
		bool valid;
	};
	// Returns a maker that builds a new message at each call. It captures code and fill by value
	// because both parameters are gone once this lambda has returned.
	auto with = [](uint32 code, std::function<void(BMessage&)> fill) {
		return [code, fill]() {
			BMessage message(code);
			fill(message);
			return message;
		};
	};
	// One byte over the limit: all 256 bytes are refused, while substr(1) leaves 255, which pass.
	const std::string longName(256, 'n');
	// The slash and 4094 letters make 4095 bytes, the longest path accepted; the case that appends
	// one more "p" reaches 4096 and is refused.
	const std::string longPath = "/" + std::string(4094, 'p');
	// The name with a zero byte goes in through AddData with an explicit size of 5, since
	// AddString with a C string would stop after "ab".
	const std::vector<Case> cases = {
	    {"has by name",
	        with(kHasItemByName, [](BMessage& m) { m.AddString("name", "LWReplicant"); }), true},
	    {"has by id", with(kHasItemById, [](BMessage& m) { m.AddInt32("id", 3); }), true},
	    {"add", with(kAddItem, [](BMessage& m) { m.AddString("path", "/usr/bin/app"); }), true},
	    {"remove by name", with(kRemoveItemByName, [](BMessage& m) { m.AddString("name", "x"); }),
	        true},
	    {"remove by id", with(kRemoveItemById, [](BMessage& m) { m.AddInt32("id", 1); }), true},
	    {"count", with(kCountItems, [](BMessage&) {}), true},
	    {"info by id", with(kItemInfoById, [](BMessage& m) { m.AddInt32("id", 1); }), true},
	    {"name of 255 bytes",
	        with(kHasItemByName,
	            [&](BMessage& m) { m.AddString("name", longName.substr(1).c_str()); }),
	        true},
	    {"unknown code", with('what', [](BMessage& m) { m.AddString("name", "x"); }), false},
	    {"the reply code", with(kReply, [](BMessage& m) { m.AddInt32("status", 0); }), false},
	    {"no field", with(kHasItemByName, [](BMessage&) {}), false},
	    {"name of the wrong type", with(kHasItemByName, [](BMessage& m) { m.AddInt32("name", 1); }),
	        false},
	    {"id of the wrong type", with(kRemoveItemById, [](BMessage& m) { m.AddString("id", "1"); }),
	        false},
	    {"two names",
	        with(kRemoveItemByName,
	            [](BMessage& m) {
		            // Two values under one name: the field is the right one, but it may occur only
		            // once.
		            m.AddString("name", "a");
		            m.AddString("name", "b");
	            }),
	        false},
	    {"an extra field",
	        with(kRemoveItemByName,
	            [](BMessage& m) {
		            m.AddString("name", "a");
		            m.AddBool("force", true);
	            }),
	        false},
	    {"count with a field", with(kCountItems, [](BMessage& m) { m.AddInt32("id", 1); }), false},
	    {"empty name", with(kHasItemByName, [](BMessage& m) { m.AddString("name", ""); }), false},
	    {"name too long",
	        with(kHasItemByName, [&](BMessage& m) { m.AddString("name", longName.c_str()); }),
	        false},
	    {"name with a zero byte",
	        with(kHasItemByName,
	            [](BMessage& m) { m.AddData("name", B_STRING_TYPE, "ab\0cd", 5, false); }),
	        false},
	    {"id zero", with(kHasItemById, [](BMessage& m) { m.AddInt32("id", 0); }), false},
	    {"id negative", with(kRemoveItemById, [](BMessage& m) { m.AddInt32("id", -4); }), false},
	    {"relative path", with(kAddItem, [](BMessage& m) { m.AddString("path", "app"); }), false},
	    {"path too long",
	        with(kAddItem, [&](BMessage& m) { m.AddString("path", (longPath + "p").c_str()); }),
	        false},
	    {"path of 4095 bytes",
	        with(kAddItem, [&](BMessage& m) { m.AddString("path", longPath.c_str()); }), true},
	};
	for (const Case& c : cases) {
		std::string error;
		status_t status = ValidateRequest(c.make(), &error);
		if (c.valid) {
			EXPECT_EQ(status, B_OK) << c.what << ": " << error;
		} else {
			// A refusal must also come with a text that says why.
			EXPECT_EQ(status, B_BAD_VALUE) << c.what;
			EXPECT_FALSE(error.empty()) << c.what;
		}
	}
}

TEST(DeskbarFrames, CarryAMessageAndRefuseWhatIsOutOfBounds)
{
	{
		SocketPair pair;
		BMessage request(kAddItem);
		request.AddString("path", "/x");
		ASSERT_EQ(WriteFrame(pair.fds[0], request, 1000000), B_OK);
		BMessage received;
		ASSERT_EQ(ReadFrame(pair.fds[1], &received, 1000000), B_OK);
		EXPECT_EQ(received.what, static_cast<uint32>(kAddItem));
		EXPECT_STREQ(received.GetString("path", ""), "/x");
	}
	struct Case {
		const char* what;
		std::string bytes;
		bool closeAfter;
		status_t expected;
	};
	// The frame bytes are built with explicit sizes, because a std::string made from a bare
	// literal would end at its first zero byte.
	const std::string huge("\xff\xff\xff\xff", 4);
	// A frame starts with a four-byte length, lowest byte first: 01 00 01 00 is 65537, one past
	// the limit of 65536. In the last two cases 0x40 announces 64 bytes and only 4 follow.
	const std::vector<Case> cases = {
	    {"length zero", std::string("\0\0\0\0", 4), false, B_BAD_DATA},
	    {"length past the limit", huge, false, B_BAD_DATA},
	    {"length one past the limit", std::string("\x01\x00\x01\x00", 4), false, B_BAD_DATA},
	    {"garbage", std::string("\x05\0\0\0hello", 9), false, B_NOT_A_MESSAGE},
	    {"cut in the length", std::string("\x05\0", 2), true, B_BUSTED_PIPE},
	    {"cut in the message", std::string("\x40\0\0\0PMF1", 8), true, B_BUSTED_PIPE},
	    {"stalls in the message", std::string("\x40\0\0\0PMF1", 8), false, B_TIMED_OUT},
	};
	for (const Case& c : cases) {
		SocketPair pair;
		// The few bytes fit in the socket's buffer, so one thread can write first and read
		// afterwards.
		ASSERT_EQ(write(pair.fds[0], c.bytes.data(), c.bytes.size()),
		    static_cast<ssize_t>(c.bytes.size()));
		// Closing is all that separates the last two cases: the same eight bytes give
		// B_BUSTED_PIPE when the stream ends and B_TIMED_OUT when it stays open.
		if (c.closeAfter)
			pair.CloseWriter();
		// The value 1234 is a marker: a failed read must leave the caller's message as it was.
		BMessage received(1234);
		auto start = std::chrono::steady_clock::now();
		EXPECT_EQ(ReadFrame(pair.fds[1], &received, 200000), c.expected) << c.what;
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
		EXPECT_EQ(received.what, 1234u) << c.what;
	}
}

TEST(Deskbar, WithoutAHostQuestionsAnswerNo)
{
	TempDir runtime;
	// Points the client at an empty runtime folder, where no host can be listening. Declared after
	// the folder, it is undone before the folder is removed.
	deskbar_test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
	BDeskbar deskbar;
	EXPECT_FALSE(deskbar.IsRunning());
	EXPECT_FALSE(deskbar.HasItem("LWReplicant"));
	EXPECT_FALSE(deskbar.HasItem(1));
	EXPECT_EQ(deskbar.CountItems(), 0);
	EXPECT_EQ(deskbar.RemoveItem("LWReplicant"), B_NAME_NOT_FOUND);
	EXPECT_EQ(deskbar.RemoveItem(1), B_NAME_NOT_FOUND);
	int32 id = 0;
	EXPECT_EQ(deskbar.GetItemInfo("LWReplicant", &id), B_NAME_NOT_FOUND);
	// Arguments that cannot be asked about.
	EXPECT_FALSE(deskbar.HasItem(""));
	EXPECT_FALSE(deskbar.HasItem(static_cast<const char*>(nullptr)));
	// An id of 0 is a bad argument, whereas the valid but unknown id 1 above gives
	// B_NAME_NOT_FOUND.
	EXPECT_EQ(deskbar.RemoveItem(0), B_BAD_VALUE);
	entry_ref relative("relative/path");
	EXPECT_EQ(deskbar.AddItem(&relative), B_BAD_VALUE);
	EXPECT_EQ(deskbar.AddItem(nullptr), B_BAD_VALUE);
	// Nothing was started.
	EXPECT_FALSE(deskbar_test::FileExists(runtime.Path() + "/bplatform/deskbar"));
}

TEST(Deskbar, AHostThatDoesNotAnswerTimesOut)
{
	TempDir runtime;
	deskbar_test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
	std::string folder;
	// Has to follow the change of XDG_RUNTIME_DIR, so that the listener is bound where the client
	// will look.
	ASSERT_EQ(SocketFolder(&folder), B_OK);
	// A listener that accepts nothing and says nothing.
	int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address;
	socklen_t length;
	ASSERT_EQ(MakeSocketAddress(folder + "/deskbar", &address, &length), B_OK);
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
	// The kernel completes connections into the backlog without an accept, so the client gets
	// through and then waits for a reply that does not come.
	ASSERT_EQ(listen(listener, 4), 0);
	SetClientTimeout(300000);
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(BDeskbar().RemoveItem("LWReplicant"), B_TIMED_OUT);
	// HasItem can only answer yes or no, so the timeout turns into false.
	EXPECT_FALSE(BDeskbar().HasItem("LWReplicant"));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
	// The timeout belongs to no BDeskbar object and would carry over to later tests. The checks
	// above are EXPECTs, so a failed one still lets this line and the close run.
	SetClientTimeout(0);
	close(listener);
}
