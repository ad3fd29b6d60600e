// How BDeskbar and the tray host (bdeskbar-host) speak.
//
// The host listens on a Unix stream socket, "deskbar" in a folder of its
// user's that nobody else may enter (mode 0700): $XDG_RUNTIME_DIR/bplatform
// when XDG_RUNTIME_DIR is an absolute folder owned by the user and writable
// by nobody else, else /tmp/bplatform-<uid>. The folder is made when missing
// and checked each time: a folder that is not a folder, is a symbolic link or
// belongs to someone else is refused; one of the user's own that others may
// enter is closed to them first.
//
// A client connects, sends one request and reads one reply. Each is a frame:
// its length (4 bytes, little-endian, 1 ... kMaxFrameSize) and a flattened
// BMessage. The host accepts only peers of its own user (SO_PEERCRED) and
// checks every request completely (known code, exactly the fields that code
// takes, each of its type, names and paths within their limits) before it
// acts; a request that fails the check gets a reply with an error status and
// changes nothing. A frame longer than the limit gets an error reply and the
// connection is closed; a connection whose request and reply are not through
// within kRequestDeadline is closed. The host serves its connections side
// by side, at most kMaxConnections of them (ClientServer.h).
//
// Requests and their fields:
//   kHasItemByName    "name"  string     reply "present" bool
//   kHasItemById      "id"    int32      reply "present" bool
//   kAddItem          "path"  string     reply "id" int32
//   kRemoveItemByName "name"  string
//   kRemoveItemById   "id"    int32
//   kCountItems       (none)             reply "count" int32
//   kItemInfoByName   "name"  string     reply "id" int32, "name" string
//   kItemInfoById     "id"    int32      reply "id" int32, "name" string
// Every reply has code kReply and "status" int32; an error reply may carry
// "error", a line of text for people.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>

#include <Message.h>
#include <SupportDefs.h>

namespace platform::deskbar {

enum : uint32 {
	kHasItemByName = 'DBhn',
	kHasItemById = 'DBhi',
	kAddItem = 'DBad',
	kRemoveItemByName = 'DBrn',
	kRemoveItemById = 'DBri',
	kCountItems = 'DBct',
	kItemInfoByName = 'DBin',
	kItemInfoById = 'DBii',
	kReply = 'DBre',
};

constexpr uint32 kMaxFrameSize = 64 * 1024;
constexpr int32 kMaxItemNameLength = 255;
constexpr int32 kMaxPathLength = 4095;
// How long the host waits for a request's bytes, in microseconds.
constexpr bigtime_t kRequestDeadline = 2000000;

// The name of the host executable, and the environment variable that may
// give its absolute path.
constexpr const char* kHostName = "bdeskbar-host";
constexpr const char* kHostPathVariable = "BDESKBAR_HOST";
constexpr const char* kSocketName = "deskbar";
constexpr const char* kLockName = "deskbar.lock";

// Exit codes of the host's first process, which the starting BDeskbar reads.
enum {
	kHostStarted = 0,
	kHostFailed = 1,
	kHostBadUsage = 2, // an unknown option or argument
	kHostNoDisplay = 3,
	kHostAlreadyRunning = 4,
	// DISPLAY names a display that cannot be opened; the host said so.
	kHostDisplayFailed = 5,
};

// The folder for the socket, made or checked as described above. runtimeDir
// is the value of XDG_RUNTIME_DIR (null when unset) and fallbackBase the
// folder in which "bplatform-<uid>" is made otherwise ("/tmp").
//
// Entries in the folder that are not the user's (left by someone while it
// was open to others: a socket that listens, a lock file held locked) are
// removed; where one cannot be, the folder is refused and, for the one in
// XDG_RUNTIME_DIR, the one under fallbackBase is used. What was done is
// said in *note (a line for a log; empty when the folder was in order).
status_t SocketFolderFor(const char* runtimeDir, const char* fallbackBase, uid_t user,
    std::string* folder, std::string* note = nullptr);
// The same for this process: XDG_RUNTIME_DIR, /tmp and the effective user.
status_t SocketFolder(std::string* folder, std::string* note = nullptr);

// The address of the socket at path; B_NAME_TOO_LONG when it does not fit.
status_t MakeSocketAddress(const std::string& path, sockaddr_un* address, socklen_t* length);

// Whether a connected peer may talk to the host of `self`.
bool IsAllowedPeer(const ucred& peer, uid_t self);
// The peer's credentials of a connected socket.
status_t PeerCredentials(int socket, ucred* peer);

// Checks a request as described above. B_OK, or an error status with a
// line of text for the reply.
status_t ValidateRequest(const BMessage& request, std::string* error);

// Frames over a socket, each within a deadline (microseconds from now).
// ReadFrame gives B_BAD_DATA for a bad length (the connection cannot go on),
// B_TIMED_OUT, B_BUSTED_PIPE when the peer closed early, or B_OK with the
// message; a payload that is no message gives B_NOT_A_MESSAGE.
status_t WriteFrame(int socket, const BMessage& message, bigtime_t timeout);
status_t ReadFrame(int socket, BMessage* message, bigtime_t timeout);

// The same on bytes, for a reader that takes them as they come. DecodeFrame
// gives B_WOULD_BLOCK while the frame is incomplete (*needed: how many bytes
// the frame has in all, once its length is known, else 4), B_BAD_DATA for
// a bad length, B_NOT_A_MESSAGE, or B_OK with the message. EncodeFrame gives
// B_BAD_VALUE for a message too large for a frame.
status_t DecodeFrame(const std::string& bytes, BMessage* message, size_t* needed);
status_t EncodeFrame(const BMessage& message, std::string* frame);

// The reply to a request: code kReply, "status", and "error" when given.
BMessage MakeReply(status_t status, const std::string& error = std::string());

// How long each BDeskbar call may take, in microseconds (AddItem may take
// this twice: once to start the host, once for the request). For tests.
void SetClientTimeout(bigtime_t timeout);
bigtime_t ClientTimeout();

} // namespace platform::deskbar
