#include "ClientServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <OS.h>

#include <deskbar/DeskbarProtocol.h>

using namespace platform::deskbar;

namespace {

// What one read takes at most: a request is small, and a reader that takes
// less than all never starves the others.
constexpr size_t kReadChunk = 16 * 1024;

} // namespace

ClientServer::ClientServer(platform::EventLoop& loop, int listenSocket, Handler handler)
    : fLoop(loop), fListenSocket(listenSocket), fHandler(std::move(handler))
{
}

ClientServer::~ClientServer()
{
	CloseConnections(true);
	StopListening();
}

void ClientServer::Start()
{
	int flags = fcntl(fListenSocket, F_GETFL);
	fcntl(fListenSocket, F_SETFL, flags | O_NONBLOCK);
	fLoop.Watch(fListenSocket, POLLIN, [this](short) { _Accept(); });
	fLoop.AddPrepare([this](bigtime_t now) { return _CloseLate(now); });
}

void ClientServer::StopListening()
{
	if (fListenSocket < 0)
		return;
	fLoop.Unwatch(fListenSocket);
	close(fListenSocket);
	fListenSocket = -1;
}

void ClientServer::_Accept()
{
	// Every connection that waits, up to the cap, then back to the loop.
	// At the cap the host takes no more until one is done: the rest wait in
	// the socket's backlog, and a client that finds that full tries again
	// until its own deadline.
	while (fConnections.size() < kMaxConnections) {
		int fd = accept4(fListenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
		if (fd < 0)
			return;
		ucred peer;
		if (PeerCredentials(fd, &peer) != B_OK || !IsAllowedPeer(peer, geteuid())) {
			close(fd); // a stranger: closed without a word
			continue;
		}
		Connection& connection = fConnections[fd];
		connection.deadline = platform::EventLoop::Now() + kConnectionDeadline;
		fLoop.Watch(fd, POLLIN, [this, fd](short revents) { _Receive(fd, revents); });
	}
	fLoop.SetEvents(fListenSocket, 0);
}

void ClientServer::_Receive(int fd, short revents)
{
	auto found = fConnections.find(fd);
	if (found == fConnections.end())
		return;
	Connection& connection = found->second;
	if ((revents & POLLOUT) != 0 || !connection.output.empty()) {
		_Send(fd);
		return;
	}
	BMessage request;
	size_t needed = 4;
	status_t status = DecodeFrame(connection.input, &request, &needed);
	if (status == B_WOULD_BLOCK) {
		// Only the frame's own bytes: a client sends one request.
		size_t want = needed - connection.input.size();
		if (want > kReadChunk)
			want = kReadChunk;
		char buffer[kReadChunk];
		ssize_t got = recv(fd, buffer, want, MSG_DONTWAIT);
		if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
			return;
		if (got <= 0) {
			_CloseConnection(fd); // gone before its request was whole
			return;
		}
		connection.input.append(buffer, static_cast<size_t>(got));
		status = DecodeFrame(connection.input, &request, &needed);
		if (status == B_WOULD_BLOCK)
			return;
	}
	if (status == B_BAD_DATA)
		_Reply(fd, MakeReply(B_BAD_DATA, "bad frame length"));
	else if (status == B_NOT_A_MESSAGE)
		_Reply(fd, MakeReply(B_BAD_DATA, "the request is not a message"));
	else
		_Reply(fd, _Answer(request));
}

BMessage ClientServer::_Answer(const BMessage& request)
{
	std::string error;
	status_t status = ValidateRequest(request, &error);
	if (status != B_OK)
		return MakeReply(status, error);
	return fHandler(request);
}

void ClientServer::_Reply(int fd, const BMessage& reply)
{
	auto found = fConnections.find(fd);
	if (found == fConnections.end())
		return;
	Connection& connection = found->second;
	if (EncodeFrame(reply, &connection.output) != B_OK) {
		_CloseConnection(fd);
		return;
	}
	connection.input.clear();
	connection.sent = 0;
	fLoop.SetEvents(fd, POLLOUT);
	_Send(fd);
}

void ClientServer::_Send(int fd)
{
	auto found = fConnections.find(fd);
	if (found == fConnections.end())
		return;
	Connection& connection = found->second;
	while (connection.sent < connection.output.size()) {
		ssize_t sent = send(fd, connection.output.data() + connection.sent,
		    connection.output.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
			return;
		if (sent <= 0)
			break;
		connection.sent += static_cast<size_t>(sent);
	}
	// One request, one reply: then the connection is done.
	_CloseConnection(fd);
}

void ClientServer::_CloseConnection(int fd)
{
	fLoop.Unwatch(fd);
	fConnections.erase(fd);
	close(fd);
	if (fListenSocket >= 0 && fConnections.size() < kMaxConnections)
		fLoop.SetEvents(fListenSocket, POLLIN);
}

void ClientServer::CloseConnections(bool all)
{
	std::vector<int> closing;
	for (const auto& [fd, connection] : fConnections) {
		if (all || connection.output.empty())
			closing.push_back(fd);
	}
	for (int fd : closing)
		_CloseConnection(fd);
}

// Before each wait: connections past their deadline go; the next deadline
// is when the loop must look again.
bigtime_t ClientServer::_CloseLate(bigtime_t now)
{
	bigtime_t until = B_INFINITE_TIMEOUT;
	std::vector<int> late;
	for (const auto& [fd, connection] : fConnections) {
		if (connection.deadline <= now)
			late.push_back(fd);
		else if (connection.deadline < until)
			until = connection.deadline;
	}
	for (int fd : late)
		_CloseConnection(fd);
	return until;
}
