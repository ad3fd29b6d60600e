// The fixture of the tray host's end-to-end tests: a sandbox with its own
// runtime folder (so its own host, which BDeskbar starts), the fixture
// items' markers, and the hosts a test started, asked to leave at its end.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>

#include <deskbar/DeskbarProtocol.h>

#include "DeskbarTestSupport.h"

namespace deskbar_test {

using namespace std::chrono_literals;

inline const char* kHost = LW_DESKBAR_HOST;
inline const char* kFixture = LW_DESKBAR_FIXTURE;
inline const char* kOtherFixture = LW_DESKBAR_FIXTURE_OTHER;
inline const char* kRolesFixture = LW_ROLES_FIXTURE;

class TrayHostTest : public deskbar_test::HostSandbox {
protected:
	void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpSandbox(kHost)); }

	void TearDown() override
	{
		// A host left by a failed test is asked to leave, then made to.
		for (pid_t pid : fHosts) {
			if (kill(pid, SIGTERM) == 0 && HostExit(pid, 5s) == -2)
				kill(pid, SIGKILL);
		}
		TearDownSandbox();
	}

	std::string Marker(const char* item, const char* what) const
	{
		return ReadFile(fMarkers + "/" + item + "." + what);
	}

	int32 Ticks(const char* item) const { return atoi(Marker(item, "ticks").c_str()); }

	bool WaitForTicks(const char* item, int32 count)
	{
		return testsupport::WaitUntil([&] { return Ticks(item) >= count; });
	}

	// The pid of the host that an item was attached in, remembered for
	// the clean-up.
	pid_t HostOf(const char* item)
	{
		std::string attached = Marker(item, "attached");
		if (attached.rfind("pid ", 0) != 0)
			return -1;
		pid_t pid = atoi(attached.c_str() + 4);
		if (std::find(fHosts.begin(), fHosts.end(), pid) == fHosts.end())
			fHosts.push_back(pid);
		return pid;
	}

	// The host's exit status once it has exited; -1 for a signal, -2 if it
	// still ran at the end of the bound.
	int HostExit(pid_t pid, std::chrono::milliseconds bound = 10s)
	{
		int status = 0;
		bool done =
		    testsupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, bound);
		if (!done)
			return -2;
		fHosts.erase(std::remove(fHosts.begin(), fHosts.end(), pid), fHosts.end());
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	std::string Folder() const { return fRuntime + "/bplatform"; }
	std::string SocketPath() const { return Folder() + "/deskbar"; }

	status_t Add(const char* path, int32* id = nullptr)
	{
		entry_ref ref(path);
		return BDeskbar().AddItem(&ref, id);
	}

	// Sends raw bytes on a new connection and reads what comes back until
	// the host closes it: the reply's status, kClosed without a reply.
	static constexpr status_t kClosed = 1;
	status_t SendRaw(const std::string& bytes, bool closeWriting = true)
	{
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address;
		socklen_t length;
		platform::deskbar::MakeSocketAddress(SocketPath(), &address, &length);
		if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
			close(fd);
			return B_ERROR;
		}
		send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
		if (closeWriting)
			shutdown(fd, SHUT_WR);
		BMessage reply;
		status_t status = platform::deskbar::ReadFrame(fd, &reply, 5000000);
		close(fd);
		if (status == B_BUSTED_PIPE)
			return kClosed;
		if (status != B_OK)
			return status;
		return reply.what == platform::deskbar::kReply ? reply.GetInt32("status", B_OK) : B_ERROR;
	}

	static std::string Frame(const std::string& payload)
	{
		uint32 size = static_cast<uint32>(payload.size());
		std::string frame(reinterpret_cast<const char*>(&size), 4);
		return frame + payload;
	}

	std::vector<pid_t> fHosts;
};

} // namespace deskbar_test
