// The tray host's client server on its own: a real socket in a folder of the
// test's, served by an event loop on a thread of the test's, with a handler
// that counts what reaches it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Message.h>

#include <application/EventLoop.h>
#include <deskbar/DeskbarProtocol.h>

#include "ClientServer.h"
#include "DeskbarTestSupport.h"

using namespace platform::deskbar;

namespace {

constexpr bigtime_t kBound = 10000000;

class ClientServerTest : public testing::Test {
protected:
	void SetUp() override
	{
		fPath = fDir.Path() + "/socket";
		ASSERT_EQ(MakeSocketAddress(fPath, &fAddress, &fAddressLength), B_OK);
		int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		ASSERT_GE(listening, 0);
		ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&fAddress), fAddressLength), 0);
		ASSERT_EQ(listen(listening, 16), 0);
		fServer = std::make_unique<ClientServer>(fLoop, listening, [this](const BMessage& request) {
			fHandled++;
			BMessage reply = MakeReply(B_OK);
			reply.AddInt32("count", static_cast<int32>(request.what == kCountItems ? 7 : -1));
			return reply;
		});
		fServer->Start();
		fThread = std::thread([this] { fLoop.Run(); });
	}

	void TearDown() override
	{
		fLoop.Quit();
		if (fThread.joinable())
			fThread.join();
		fServer.reset();
	}

	int Connect()
	{
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&fAddress), fAddressLength) != 0) {
			close(fd);
			return -1;
		}
		return fd;
	}

	// Sends the bytes as they are and reads the reply.
	status_t Exchange(const std::string& bytes, BMessage* reply)
	{
		int fd = Connect();
		if (fd < 0)
			return B_ERROR;
		status_t status = B_ERROR;
		if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
		    static_cast<ssize_t>(bytes.size()))
			status = ReadFrame(fd, reply, kBound);
		close(fd);
		return status;
	}

	status_t Ask(const BMessage& request, BMessage* reply)
	{
		std::string frame;
		if (EncodeFrame(request, &frame) != B_OK)
			return B_ERROR;
		return Exchange(frame, reply);
	}

	deskbar_test::TempDir fDir;
	std::string fPath;
	sockaddr_un fAddress{};
	socklen_t fAddressLength = 0;
	platform::EventLoop fLoop;
	std::unique_ptr<ClientServer> fServer;
	std::thread fThread;
	std::atomic<int> fHandled{0};
};

// A frame length of its four bytes, little-endian, and what follows.
std::string Frame(uint32_t length, const std::string& body)
{
	std::string bytes;
	for (int shift = 0; shift < 32; shift += 8)
		bytes.push_back(static_cast<char>((length >> shift) & 0xff));
	return bytes + body;
}

} // namespace

TEST_F(ClientServerTest, OnlyWholeValidRequestsReachTheHandlerAndEveryOneIsAnswered)
{
	BMessage reply;
	ASSERT_EQ(Ask(BMessage(kCountItems), &reply), B_OK);
	EXPECT_EQ(reply.GetInt32("status", B_ERROR), B_OK);
	EXPECT_EQ(reply.GetInt32("count", 0), 7);
	EXPECT_EQ(fHandled, 1);

	struct Case {
		const char* what;
		std::string bytes;
		status_t status;
	} cases[] = {
	    {"an unknown request", "", B_BAD_VALUE},
	    {"a frame of no length", Frame(0, ""), B_BAD_DATA},
	    {"a frame beyond the limit", Frame(kMaxFrameSize + 1, ""), B_BAD_DATA},
	    {"a frame that is not a message", Frame(8, "12345678"), B_BAD_DATA},
	};
	ASSERT_EQ(EncodeFrame(BMessage('none'), &cases[0].bytes), B_OK);
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		BMessage refused;
		ASSERT_EQ(Exchange(test.bytes, &refused), B_OK);
		EXPECT_EQ(refused.GetInt32("status", B_OK), test.status);
		EXPECT_FALSE(BString(refused.GetString("error", "")).IsEmpty());
	}
	EXPECT_EQ(fHandled, 1);
}

// A client that connects and says nothing neither holds up the others nor
// keeps its connection beyond its deadline.
TEST_F(ClientServerTest, ASilentClientHoldsUpNobodyAndIsClosedAtItsDeadline)
{
	int silent = Connect();
	ASSERT_GE(silent, 0);
	BMessage reply;
	ASSERT_EQ(Ask(BMessage(kCountItems), &reply), B_OK);
	EXPECT_EQ(reply.GetInt32("count", 0), 7);

	timeval bound{kBound / 1000000, 0};
	ASSERT_EQ(setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound)), 0);
	char byte;
	EXPECT_EQ(recv(silent, &byte, 1, 0), 0) << "the silent connection was not closed";
	close(silent);
}

// At the cap, a new client waits in the backlog until a connection is done,
// then it is answered.
TEST_F(ClientServerTest, BeyondTheCapAClientIsAnsweredOnceAConnectionIsDone)
{
	std::vector<int> silent;
	for (size_t i = 0; i < ClientServer::kMaxConnections; i++) {
		int fd = Connect();
		ASSERT_GE(fd, 0);
		silent.push_back(fd);
	}
	std::atomic<bool> answered{false};
	std::thread late([&] {
		BMessage reply;
		answered = Ask(BMessage(kCountItems), &reply) == B_OK && reply.GetInt32("count", 0) == 7;
	});
	close(silent.back());
	silent.pop_back();
	late.join();
	for (int fd : silent)
		close(fd);
	EXPECT_TRUE(answered);
}
