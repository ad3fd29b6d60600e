// The tray host under load and abuse: a real host process on the headless
// backend, started by the test through BDeskbar with a runtime folder of its
// own, holding the deskbar tests' fixture item, whose runner ticks every 20 ms
// and writes its count to a marker file. Hundreds of clients at once, clients
// that leave in the middle of a request, oversized and garbage frames, and
// peers of another user. Each time the host must answer or refuse, never
// crash, keep the number of its open descriptors, and its item must keep
// ticking on time. Only Unix sockets of this machine are used, and every
// loop is bounded in count and time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>

#include <deskbar/DeskbarProtocol.h>

#include "DeskbarTestSupport.h"
#include "Seed.h"

using namespace std::chrono_literals;
using deskbar_test::ReadFile;
using deskbar_test::ScopedEnv;
using testsupport::WaitUntil;
namespace protocol = platform::deskbar;

namespace {

const char* kHost = LW_DESKBAR_HOST;
const char* kFixture = LW_DESKBAR_FIXTURE;
constexpr const char* kItem = "FixtureItem";
// The fixture item's tick, in milliseconds.
constexpr double kTickMilliseconds = 20;
// The share of its ticks the item must get while the host is under load:
// its runner skips the deadlines it missed, so a stalled tray shows here.
constexpr double kOnTime = 0.6;

using Clock = std::chrono::steady_clock;

std::string Frame(const std::string& payload)
{
	uint32 size = static_cast<uint32>(payload.size());
	char header[4];
	for (int i = 0; i < 4; i++)
		header[i] = static_cast<char>((size >> (8 * i)) & 0xff);
	return std::string(header, 4) + payload;
}

std::string Header(uint32 size)
{
	char header[4];
	for (int i = 0; i < 4; i++)
		header[i] = static_cast<char>((size >> (8 * i)) & 0xff);
	return std::string(header, 4);
}

std::string Request(uint32 code, const char* name)
{
	BMessage message(code);
	if (name != nullptr)
		message.AddString("name", name);
	return Frame(message.Flatten());
}

// What became of one raw connection.
enum class Outcome { kNoConnection, kReplied, kClosed, kTimedOut, kLeft };

struct RawResult {
	Outcome outcome = Outcome::kNoConnection;
	status_t status = B_ERROR; // the reply's, when it replied
	BMessage reply;
};

class ProofTrayHostTest : public deskbar_test::HostSandbox {
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(SetUpSandbox(kHost));

		entry_ref ref(kFixture);
		ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
		ASSERT_TRUE(WaitUntil([&] { return Ticks() >= 3; })) << "the item does not tick";
		std::string attached = ReadFile(fMarkers + "/" + kItem + ".attached");
		ASSERT_EQ(attached.rfind("pid ", 0), 0u) << attached;
		fHost = atoi(attached.c_str() + 4);
		ASSERT_GT(fHost, 0);
		fBaseFds = StableFdCount();
		ASSERT_GT(fBaseFds, 0);
	}

	void TearDown() override
	{
		if (fHost > 0 && kill(fHost, SIGTERM) == 0 && HostExit(5s) == -2)
			kill(fHost, SIGKILL);
		TearDownSandbox();
	}

	int32 Ticks() const { return atoi(ReadFile(fMarkers + "/" + kItem + ".ticks").c_str()); }

	// The host's open descriptors; the smallest of several looks, since the
	// item opens its marker file for a moment at each tick.
	int32 StableFdCount() const
	{
		int32 smallest = -1;
		for (int i = 0; i < 20; i++) {
			int32 count = 0;
			std::string folder = "/proc/" + std::to_string(fHost) + "/fd";
			if (DIR* dir = opendir(folder.c_str())) {
				while (dirent* entry = readdir(dir))
					count += entry->d_name[0] != '.' ? 1 : 0;
				closedir(dir);
			}
			if (smallest < 0 || count < smallest)
				smallest = count;
			std::this_thread::sleep_for(7ms);
		}
		return smallest;
	}

	bool HostAlive() const
	{
		int status = 0;
		return waitpid(fHost, &status, WNOHANG) == 0 && kill(fHost, 0) == 0;
	}

	// Exit status once the host has exited; -1 for a signal, -2 if it still
	// ran at the end of the bound.
	int HostExit(std::chrono::milliseconds bound = 10s)
	{
		int status = 0;
		if (!WaitUntil([&] { return waitpid(fHost, &status, WNOHANG) == fHost; }, bound))
			return -2;
		fHost = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	std::string SocketPath() const { return fRuntime + "/bplatform/deskbar"; }

	// Connects as a client does: a full backlog is retried until the bound.
	int Connect(std::chrono::milliseconds bound = 5s) const
	{
		sockaddr_un address;
		socklen_t length;
		if (protocol::MakeSocketAddress(SocketPath(), &address, &length) != B_OK)
			return -1;
		auto end = Clock::now() + bound;
		for (;;) {
			int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
			if (fd < 0)
				return -1;
			if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
				fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
				timeval timeout = {5, 0};
				setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
				return fd;
			}
			int error = errno;
			close(fd);
			if (error != EAGAIN || Clock::now() > end)
				return -1;
			std::this_thread::sleep_for(1ms);
		}
	}

	enum class After { kRead, kShutdownAndRead, kLeave };

	// Sends raw bytes on a new connection, then reads the reply (after
	// closing the writing side, if asked) or leaves at once.
	RawResult SendRaw(const std::string& bytes, After after) const
	{
		RawResult result;
		int fd = Connect();
		if (fd < 0)
			return result;
		if (!bytes.empty())
			send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
		if (after == After::kLeave) {
			close(fd);
			result.outcome = Outcome::kLeft;
			return result;
		}
		if (after == After::kShutdownAndRead)
			shutdown(fd, SHUT_WR);
		status_t status = protocol::ReadFrame(fd, &result.reply, 8000000);
		close(fd);
		if (status == B_OK) {
			result.outcome = Outcome::kReplied;
			result.status = result.reply.GetInt32("status", B_ERROR);
		} else if (status == B_BUSTED_PIPE) {
			result.outcome = Outcome::kClosed;
		} else {
			result.outcome = Outcome::kTimedOut;
		}
		return result;
	}

	// After a phase: the host is alive, answers, has the descriptors it had,
	// and its item got its share of ticks over the phase.
	void ExpectHostAsBefore(Clock::time_point start, int32 ticksAtStart, const char* phase)
	{
		SCOPED_TRACE(phase);
		EXPECT_TRUE(HostAlive()) << "the host is gone";
		BDeskbar deskbar;
		EXPECT_TRUE(deskbar.HasItem(kItem));
		EXPECT_EQ(deskbar.CountItems(), 1);
		const double elapsed =
		    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
		const int32 ticks = Ticks() - ticksAtStart;
		// A tick may be on its way at either end.
		const double due = std::max(1.0, elapsed / kTickMilliseconds - 2);
		const double share = ticks / due;
		printf("%s: %.0f ms, the item ticked %d times of %.0f due (%.0f%%)\n", phase, elapsed,
		    ticks, due, share * 100);
		EXPECT_GE(share, kOnTime) << ticks << " ticks in " << elapsed << " ms";
		int32 fds = -1;
		// Connections still being closed by the host are given a moment.
		EXPECT_TRUE(WaitUntil([&] { return (fds = StableFdCount()) == fBaseFds; }, 5s))
		    << fds << " descriptors open, " << fBaseFds << " before";
	}

	pid_t fHost = -1;
	int32 fBaseFds = -1;
};

// Starts `count` threads that wait for each other, then run `work(i)`.
template <typename F> void AllAtOnce(int count, F work)
{
	std::atomic<int> ready = 0;
	std::atomic<bool> go = false;
	std::vector<std::thread> threads;
	threads.reserve(count);
	for (int i = 0; i < count; i++) {
		threads.emplace_back([&, i] {
			ready++;
			while (!go)
				std::this_thread::yield();
			work(i);
		});
	}
	WaitUntil([&] { return ready == count; }, 10s);
	go = true;
	for (std::thread& thread : threads)
		thread.join();
}

// Runs rounds until the load has lasted `length`, at most `limit` rounds;
// returns how many ran.
template <typename F> int Sustain(std::chrono::milliseconds length, int limit, F round)
{
	const auto end = Clock::now() + length;
	int rounds = 0;
	while (rounds < limit && (rounds == 0 || Clock::now() < end)) {
		round();
		rounds++;
		if (testing::Test::HasFailure())
			break;
	}
	return rounds;
}

// How long each kind of load lasts, so that the item's ticks over it say
// something.
constexpr auto kLoadLength = 1500ms;
constexpr int kMaxRounds = 20;

} // namespace

TEST_F(ProofTrayHostTest, HundredsOfClientsAtOnceAllGetTheirAnswer)
{
	constexpr int kThreads = 300;
	constexpr int kQuestions = 3;
	constexpr int kPrograms = 20;
	const auto start = Clock::now();
	const int32 ticks = Ticks();
	std::atomic<int> right = 0;
	std::atomic<int> wrong = 0;
	std::atomic<int> programsRight = 0;
	// Threads of this process ask through BDeskbar; a few other programs,
	// the fixture as a client, ask at the same time.
	std::thread programs([&] {
		AllAtOnce(kPrograms, [&](int) {
			deskbar_test::RunResult run = deskbar_test::RunProgram(kFixture, {"has", kItem}, 30s);
			programsRight += run.out == "yes\n" ? 1 : 0;
		});
	});
	const int rounds = Sustain(kLoadLength, kMaxRounds, [&] {
		AllAtOnce(kThreads, [&](int i) {
			BDeskbar deskbar;
			for (int q = 0; q < kQuestions; q++) {
				const bool present = (i + q) % 3 != 0;
				const bool answer = deskbar.HasItem(present ? kItem : "Nobody");
				(answer == present ? right : wrong)++;
			}
		});
	});
	const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
	programs.join();
	printf("%d rounds of %d questions from %d threads at once: %.0f ms, %.0f us a question; "
	       "%d programs\n",
	    rounds, kThreads * kQuestions, kThreads, took,
	    took * 1000 / (rounds * kThreads * kQuestions), kPrograms);
	EXPECT_EQ(right.load(), rounds * kThreads * kQuestions);
	EXPECT_EQ(wrong.load(), 0);
	EXPECT_EQ(programsRight.load(), kPrograms);
	ExpectHostAsBefore(start, ticks, "hundreds of clients");

	// Hundreds adding the item that is there already: each is told so, and
	// the tray still holds the one item, ticking.
	const auto addStart = Clock::now();
	const int32 addTicks = Ticks();
	// Each add loads the item's view anew, so fewer of them: all must be
	// answered within a client's time limit.
	constexpr int kAdders = 200;
	std::atomic<int> inUse = 0;
	AllAtOnce(kAdders, [&](int) {
		entry_ref ref(kFixture);
		inUse += BDeskbar().AddItem(&ref) == B_NAME_IN_USE ? 1 : 0;
	});
	EXPECT_EQ(inUse.load(), kAdders);
	printf("%d adds of an item already there: %.0f ms\n", kAdders,
	    std::chrono::duration<double, std::milli>(Clock::now() - addStart).count());
	ExpectHostAsBefore(addStart, addTicks, "hundreds of adds");
}

TEST_F(ProofTrayHostTest, ClientsThatLeaveMidRequestAndBadFramesAreRefused)
{
	struct Case {
		const char* what;
		std::string bytes;
		After after;
		Outcome outcome;
		status_t status; // when it replies
	};
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	std::mt19937 random(static_cast<uint32>(seed));
	std::string garbage(protocol::kMaxFrameSize, '\0');
	for (char& byte : garbage)
		byte = static_cast<char>(random());
	const std::string valid = Request(protocol::kHasItemByName, kItem);
	const std::vector<Case> cases = {
	    {"connect and leave", "", After::kLeave, Outcome::kLeft, B_OK},
	    {"half a length, then close", Header(64).substr(0, 2), After::kShutdownAndRead,
	        Outcome::kClosed, B_OK},
	    {"half a frame, then close", Header(100) + "0123456789", After::kShutdownAndRead,
	        Outcome::kClosed, B_OK},
	    {"half a request, then close", valid.substr(0, valid.size() / 2), After::kShutdownAndRead,
	        Outcome::kClosed, B_OK},
	    {"half a frame, then leave", Header(100) + "0123456789", After::kLeave, Outcome::kLeft,
	        B_OK},
	    {"a request, then leave before the reply", valid, After::kLeave, Outcome::kLeft, B_OK},
	    {"one byte over the limit", Header(protocol::kMaxFrameSize + 1) + "abc",
	        After::kShutdownAndRead, Outcome::kReplied, B_BAD_DATA},
	    {"the largest length", Header(0xffffffff), After::kShutdownAndRead, Outcome::kReplied,
	        B_BAD_DATA},
	    {"zero length", Header(0), After::kShutdownAndRead, Outcome::kReplied, B_BAD_DATA},
	    {"a full frame of garbage", Frame(garbage), After::kShutdownAndRead, Outcome::kReplied,
	        B_BAD_DATA},
	    {"a short garbage frame", Frame("no message here"), After::kRead, Outcome::kReplied,
	        B_BAD_DATA},
	    {"an unknown request", Request('evil', kItem), After::kRead, Outcome::kReplied,
	        B_BAD_VALUE},
	    {"a good question", valid, After::kRead, Outcome::kReplied, B_OK},
	};
	constexpr int kRounds = 20;
	const int count = static_cast<int>(cases.size()) * kRounds;
	const auto start = Clock::now();
	const int32 ticks = Ticks();
	std::atomic<int> legitimate = 0;
	// Every case many times over, all at once, and honest clients among them.
	const int rounds = Sustain(kLoadLength, kMaxRounds, [&] {
		std::vector<RawResult> results(count);
		AllAtOnce(count + 50, [&](int i) {
			if (i >= count) {
				legitimate += BDeskbar().HasItem(kItem) ? 1 : 0;
				return;
			}
			results[i] = SendRaw(cases[i % cases.size()].bytes, cases[i % cases.size()].after);
		});
		for (int i = 0; i < count; i++) {
			const Case& c = cases[i % cases.size()];
			EXPECT_EQ(results[i].outcome, c.outcome) << c.what << " (" << i << ")";
			if (c.outcome == Outcome::kReplied) {
				EXPECT_EQ(results[i].status, c.status) << c.what;
			}
			if (std::string(c.what) == "a good question") {
				EXPECT_TRUE(results[i].reply.GetBool("present", false)) << c.what;
			}
		}
	});
	EXPECT_EQ(legitimate.load(), rounds * 50);
	printf("%d rounds of %d damaged or broken-off requests and 50 honest ones: %.0f ms\n", rounds,
	    count, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
	ExpectHostAsBefore(start, ticks, "bad frames and clients that leave");
}

TEST_F(ProofTrayHostTest, AClientThatStallsHoldsTheHostForABoundedTimeOnly)
{
	const auto start = Clock::now();
	const int32 ticks = Ticks();
	// Half a frame on a connection kept open: the host gives up on it after
	// its request deadline, and meanwhile the tray itself goes on.
	int staller = Connect();
	ASSERT_GE(staller, 0);
	const std::string half = Header(100) + "0123";
	ASSERT_EQ(
	    send(staller, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
	// The host has taken it when it holds one more descriptor.
	ASSERT_TRUE(WaitUntil([&] { return StableFdCount() > fBaseFds; }, 5s));
	std::atomic<int> answered = 0;
	AllAtOnce(20, [&](int) { answered += BDeskbar().HasItem(kItem) ? 1 : 0; });
	const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
	EXPECT_EQ(answered.load(), 20);
	EXPECT_LT(waited, protocol::kRequestDeadline / 1000 + 2000) << "answers came too late";
	// The host closed the stalled connection without a reply.
	BMessage reply;
	EXPECT_EQ(protocol::ReadFrame(staller, &reply, 5000000), B_BUSTED_PIPE);
	close(staller);
	printf("20 questions behind a stalled client answered after %.0f ms\n", waited);
	ExpectHostAsBefore(start, ticks, "a stalled client");
}

TEST_F(ProofTrayHostTest, PeersOfAnotherUserAreRefusedWhileOthersAreAnswered)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to connect as another user; the check itself is tested alone";
	// Let the stranger reach the socket, so that only the host's own check
	// stands in the way.
	ASSERT_EQ(chmod(fDir.Path().c_str(), 0711), 0);
	ASSERT_EQ(chmod(fRuntime.c_str(), 0711), 0);
	ASSERT_EQ(chmod((fRuntime + "/bplatform").c_str(), 0711), 0);
	ASSERT_EQ(chmod(SocketPath().c_str(), 0777), 0);
	constexpr int kAttempts = 50;
	// Everything the child needs is made before the fork: it makes only
	// system calls.
	const std::string remove = Request(protocol::kRemoveItemByName, kItem);
	sockaddr_un address;
	socklen_t length;
	ASSERT_EQ(protocol::MakeSocketAddress(SocketPath(), &address, &length), B_OK);
	const auto start = Clock::now();
	const int32 ticks = Ticks();
	pid_t child = fork();
	if (child == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0 || geteuid() != 65534)
			_exit(100);
		int answered = 0;
		for (int i = 0; i < kAttempts; i++) {
			int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
			if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
				if (fd >= 0)
					close(fd);
				continue;
			}
			send(fd, remove.data(), remove.size(), MSG_NOSIGNAL);
			shutdown(fd, SHUT_WR);
			pollfd wait = {fd, POLLIN, 0};
			char byte;
			if (poll(&wait, 1, 5000) == 1 && recv(fd, &byte, 1, 0) > 0)
				answered++;
			close(fd);
		}
		// 0: no attempt got a word back. An attempt may also fail to
		// connect at all: clients of the owner close the socket folder to
		// others again as they check it, which refuses the stranger sooner.
		_exit(answered == 0 ? 0 : 101);
	}
	ASSERT_GT(child, 0);
	// Meanwhile the host's own user is answered as usual.
	std::atomic<int> answered = 0;
	int status = 0;
	pid_t done = 0;
	const int rounds = Sustain(kLoadLength, kMaxRounds, [&] {
		AllAtOnce(100, [&](int) { answered += BDeskbar().HasItem(kItem) ? 1 : 0; });
		if (done == 0)
			done = waitpid(child, &status, WNOHANG);
	});
	if (done == 0)
		done = waitpid(child, &status, 0);
	ASSERT_EQ(done, child);
	chmod((fRuntime + "/bplatform").c_str(), 0700);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0)
	    << "100: could not become nobody, 101: a stranger got an answer";
	EXPECT_EQ(answered.load(), rounds * 100);
	ExpectHostAsBefore(start, ticks, "peers of another user");

	// The stranger's removals changed nothing; the owner's own works.
	ASSERT_EQ(BDeskbar().RemoveItem(kItem), B_OK);
	EXPECT_EQ(HostExit(), 0);
}
