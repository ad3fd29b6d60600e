// The tray host's side of its socket: the BDeskbar clients of this user,
// served on the host's event loop.
//
// Every connection is served at once, each read as its bytes come, so that a
// client that is slow or silent holds up nobody else. A client sends one
// request as soon as it is connected and gets one reply; a connection gets
// kConnectionDeadline for both, and beyond kMaxConnections at once new ones
// wait in the socket's backlog to be accepted. Peers of another user are
// closed without a word. A request is checked here, once: what reaches the
// handler is a whole, valid request, and what the handler gives back is the
// reply. All use is from the loop's thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <Message.h>
#include <OS.h>
#include <SupportDefs.h>

#include <application/EventLoop.h>

class ClientServer {
public:
	using Handler = std::function<BMessage(const BMessage& request)>;

	// Takes over the listening socket.
	ClientServer(platform::EventLoop& loop, int listenSocket, Handler handler);
	~ClientServer();
	ClientServer(const ClientServer&) = delete;
	ClientServer& operator=(const ClientServer&) = delete;

	// Starts accepting, on the loop.
	void Start();
	// Closes the listening socket: nobody new is accepted.
	void StopListening();
	bool IsListening() const { return fListenSocket >= 0; }
	// Closes every connection, or only those that wait for their request
	// (a host that leaves still sends the replies it owes).
	void CloseConnections(bool all);
	bool HasConnections() const { return !fConnections.empty(); }

	// Client connections served at once, and how long each may take for its
	// request and reply, in microseconds.
	static constexpr size_t kMaxConnections = 64;
	static constexpr bigtime_t kConnectionDeadline = 1000000;

private:
	// A client's connection: its request as it comes, then its reply.
	struct Connection {
		std::string input;
		std::string output;
		size_t sent = 0;
		bigtime_t deadline = 0;
	};

	void _Accept();
	void _Receive(int fd, short revents);
	BMessage _Answer(const BMessage& request);
	void _Reply(int fd, const BMessage& reply);
	void _Send(int fd);
	void _CloseConnection(int fd);
	bigtime_t _CloseLate(bigtime_t now);

	platform::EventLoop& fLoop;
	int fListenSocket;
	Handler fHandler;
	std::map<int, Connection> fConnections;
};
