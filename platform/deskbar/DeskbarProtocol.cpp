/*
 * Carries BMessages between the deskbar's clients and its host over a Unix stream socket, and
 * prepares the folder that socket lives in. A frame is four length bytes, lowest first, followed
 * by the flattened message. WriteFrame() and ReadFrame() move a whole frame against one deadline,
 * while DecodeFrame() works on bytes already gathered. SocketFolder() settles on a folder closed
 * to other users, and MakeSocketAddress() turns a path into a socket address. ValidateRequest()
 * checks a request's code and its single field, and MakeReply() builds the answer. The client
 * timeout is the one piece of shared state, and it is atomic.
 */
#include <deskbar/DeskbarProtocol.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <TypeConstants.h>

#include <support/MonotonicClock.h>

namespace platform::deskbar {

namespace {

constexpr bigtime_t kDefaultClientTimeout = 5000000;
std::atomic<bigtime_t> sClientTimeout{kDefaultClientTimeout};

// Waits until the socket is ready for `events` or the deadline passes.
status_t WaitFor(int socket, short events, bigtime_t deadline)
{
	for (;;) {
		// The time left is worked out anew each round, so interrupted polls do not stretch the
		// wait. A deadline already past gives B_TIMED_OUT without looking at the socket.
		bigtime_t now = MonotonicNow();
		if (deadline <= now)
			return B_TIMED_OUT;
		pollfd fd = {socket, events, 0};
		int ready = poll(&fd, 1, PollTimeout(deadline, now));
		// An error or hang-up on the socket counts as ready too; the send() or recv() that follows
		// reports what it was.
		if (ready > 0)
			return B_OK;
		if (ready < 0 && errno != EINTR)
			return b_status_from_errno(errno);
	}
}

status_t SendAll(int socket, const char* data, size_t size, bigtime_t deadline)
{
	while (size > 0) {
		status_t status = WaitFor(socket, POLLOUT, deadline);
		if (status != B_OK)
			return status;
		// MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the
		// process. MSG_DONTWAIT keeps a blocking socket from holding the thread past the deadline;
		// what was not taken goes out in the next round.
		ssize_t sent = send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (sent < 0) {
			if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
				continue;
			return errno == EPIPE || errno == ECONNRESET ? B_BUSTED_PIPE
			                                             : b_status_from_errno(errno);
		}
		data += sent;
		size -= static_cast<size_t>(sent);
	}
	return B_OK;
}

status_t ReceiveAll(int socket, char* data, size_t size, bigtime_t deadline)
{
	while (size > 0) {
		status_t status = WaitFor(socket, POLLIN, deadline);
		if (status != B_OK)
			return status;
		ssize_t got = recv(socket, data, size, MSG_DONTWAIT);
		// Zero bytes mean that the peer closed before the whole size arrived. BDeskbar::AddItem()
		// relies on this status to ask a second time.
		if (got == 0)
			return B_BUSTED_PIPE;
		if (got < 0) {
			if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
				continue;
			return errno == ECONNRESET ? B_BUSTED_PIPE : b_status_from_errno(errno);
		}
		data += got;
		size -= static_cast<size_t>(got);
	}
	return B_OK;
}

// How many entries the socket folder may hold, and how deep a tree left in
// it by someone else is removed, before the folder counts as unusable.
constexpr int32 kMaxFolderEntries = 1024;
// The depth counts from 0 at the entry in the socket folder, so eight nested folders can be
// removed, and a ninth makes the removal fail.
constexpr int32 kMaxStrangerDepth = 8;

// A folder's entries other than "." and "..", read from a descriptor of it
// (which stays open); false when there are more than the limit.
bool ListFolder(int folder, std::vector<std::string>* names)
{
	// closedir() closes the descriptor it was given, so the listing runs on a duplicate and the
	// caller's stays open.
	int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
	DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
	if (dir == nullptr) {
		if (copy >= 0)
			close(copy);
		return false;
	}
	// A duplicate shares its read position with the original, so a folder read before would
	// otherwise seem empty.
	rewinddir(dir);
	bool fits = true;
	while (dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		// With 1024 names gathered, one more entry makes the result false; the names read so far
		// stay in the list.
		if (static_cast<int32>(names->size()) >= kMaxFolderEntries) {
			fits = false;
			break;
		}
		names->push_back(entry->d_name);
	}
	closedir(dir);
	return fits;
}

// Removes the entry `name` in `parent`, a folder with all it holds.
bool RemoveEntry(int parent, const std::string& name, int32 depth)
{
	// A symbolic link is removed itself, not what it points to. For a folder Linux answers EISDIR,
	// and only then does the code go inside.
	if (unlinkat(parent, name.c_str(), 0) == 0)
		return true;
	if (errno != EISDIR || depth >= kMaxStrangerDepth)
		return false;
	// O_NOFOLLOW makes this fail if the folder has been replaced by a link meanwhile, so the
	// removal does not wander off to another place.
	int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (folder < 0)
		return false;
	std::vector<std::string> names;
	bool removed = ListFolder(folder, &names);
	// The recursive call stands before `removed`, so that the remaining entries are still tried
	// after one has failed.
	for (const std::string& inner : names)
		removed = RemoveEntry(folder, inner, depth + 1) && removed;
	close(folder);
	return removed && unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Removes the entries of the folder that are not the user's; false when
// one of them stays.
bool RemoveStrangers(int folder, uid_t user, int32* removed)
{
	std::vector<std::string> names;
	if (!ListFolder(folder, &names))
		return false;
	for (const std::string& name : names) {
		// The owner asked for is that of a link itself, not of its target. An entry that belongs
		// to the user stays, and its contents are not looked at.
		struct stat info;
		if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
			continue; // gone meanwhile
		if (info.st_uid == user)
			continue;
		if (!RemoveEntry(folder, name, 0))
			return false;
		(*removed)++;
	}
	return true;
}

// Opens a folder without following a final symbolic link and checks that it
// is the user's and closed to others: one of the user's own that others may
// enter is closed to them, and entries of others in it are removed.
// B_NOT_ALLOWED with *strangersStay when such an entry cannot be removed.
status_t CheckFolder(
    const std::string& path, uid_t user, bool create, std::string* note, bool* strangersStay)
{
	*strangersStay = false;
	// A folder that exists already is no error here; whether it will do is decided by the checks
	// below.
	if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
		return b_status_from_errno(errno);
	// The checks and the mode change work on this descriptor, not on the path, so they all concern
	// the same folder even if the path is replaced meanwhile.
	int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return errno == ELOOP || errno == ENOTDIR ? B_NOT_ALLOWED : b_status_from_errno(errno);
	struct stat info;
	status_t status = B_OK;
	bool closed = false;
	int32 removed = 0;
	// Ownership is settled before the mode is touched. The mode is the one read before fchmod():
	// 0755 & 077 is 055, so the folder is closed and the note says so, while 0700 gives 0 and
	// nothing changes.
	if (fstat(fd, &info) != 0)
		status = b_status_from_errno(errno);
	else if (!S_ISDIR(info.st_mode))
		status = B_NOT_A_DIRECTORY;
	else if (info.st_uid != user)
		status = B_PERMISSION_DENIED;
	else if ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)
		status = b_status_from_errno(errno);
	else
		closed = (info.st_mode & 077) != 0;
	// This comes after the folder was closed, since others could otherwise add entries while it is
	// being emptied.
	if (status == B_OK && !RemoveStrangers(fd, user, &removed)) {
		status = B_NOT_ALLOWED;
		*strangersStay = true;
	}
	close(fd);
	std::string said;
	if (closed)
		said = "the socket folder " + path + " was open to others and is closed now";
	if (removed > 0) {
		said += said.empty() ? "in the socket folder " + path + ", " : "; ";
		said += std::to_string(removed) + (removed == 1 ? " entry" : " entries") +
		        " of other users removed";
	}
	// This sentence replaces what was gathered above instead of joining it.
	if (*strangersStay)
		said = "the socket folder " + path + " holds entries of other users that cannot be removed";
	// The note is appended to, because SocketFolderFor() may pass the same string through two
	// checks.
	if (note != nullptr && !said.empty())
		*note += (note->empty() ? "" : "; ") + said;
	return status;
}

// XDG_RUNTIME_DIR counts when it is an absolute folder of the user's that
// nobody else may write to.
bool IsUsableRuntimeDir(const char* runtimeDir, uid_t user)
{
	if (runtimeDir == nullptr || runtimeDir[0] != '/')
		return false;
	struct stat info;
	// Others may read the folder but not write to it: mode 0755 passes, 0775 does not.
	return stat(runtimeDir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
	       (info.st_mode & 022) == 0;
}

bool IsPlainString(const BMessage& request, const char* name, size_t maxLength, bool path)
{
	const void* data = nullptr;
	ssize_t size = 0;
	// A null byte anywhere in the data is refused, so the text cannot end early when it is later
	// read as a C string.
	if (request.FindData(name, B_STRING_TYPE, &data, &size) != B_OK || size <= 0 ||
	    static_cast<size_t>(size) > maxLength || memchr(data, '\0', size) != nullptr)
		return false;
	return !path || static_cast<const char*>(data)[0] == '/';
}

// The field a request code takes, or null for a code without fields; false
// for an unknown code.
bool FieldOf(uint32 code, const char** name, type_code* type)
{
	switch (code) {
		case kHasItemByName:
		case kRemoveItemByName:
		case kItemInfoByName:
			*name = "name";
			*type = B_STRING_TYPE;
			return true;
		case kHasItemById:
		case kRemoveItemById:
		case kItemInfoById:
			*name = "id";
			*type = B_INT32_TYPE;
			return true;
		case kAddItem:
			*name = "path";
			*type = B_STRING_TYPE;
			return true;
		// `type` is left as it was here; ValidateRequest() returns before using it when there is
		// no field name.
		case kCountItems:
			*name = nullptr;
			return true;
		default:
			return false;
	}
}

} // namespace

// For user 1000 and the base "/tmp", the fallback is "/tmp/bplatform-1000". `folder` is written on
// success alone, while `note` is also set when a folder check fails.
status_t SocketFolderFor(const char* runtimeDir, const char* fallbackBase, uid_t user,
    std::string* folder, std::string* note)
{
	if (folder == nullptr || fallbackBase == nullptr || fallbackBase[0] != '/')
		return B_BAD_VALUE;
	std::string fallback = std::string(fallbackBase) + "/bplatform-" + std::to_string(user);
	std::string path = fallback;
	if (IsUsableRuntimeDir(runtimeDir, user))
		path = std::string(runtimeDir) + "/bplatform";
	std::string said;
	bool strangersStay = false;
	status_t status = CheckFolder(path, user, true, &said, &strangersStay);
	// Only entries of others that cannot be removed lead from the runtime folder to the fallback;
	// any other failure is returned as it is.
	if (strangersStay && path != fallback) {
		said += "; using " + fallback + " instead";
		path = fallback;
		status = CheckFolder(path, user, true, &said, &strangersStay);
	}
	if (note != nullptr)
		*note = said;
	if (status != B_OK)
		return status;
	*folder = path;
	return B_OK;
}

status_t SocketFolder(std::string* folder, std::string* note)
{
	// The effective user is also the one that Connect() in Deskbar.cpp demands of the host.
	return SocketFolderFor(getenv("XDG_RUNTIME_DIR"), "/tmp", geteuid(), folder, note);
}

status_t MakeSocketAddress(const std::string& path, sockaddr_un* address, socklen_t* length)
{
	if (address == nullptr || length == nullptr || path.empty())
		return B_BAD_VALUE;
	memset(address, 0, sizeof(*address));
	// The ending null must fit as well: sun_path has 108 bytes on Linux, so a path may have 107.
	if (path.size() >= sizeof(address->sun_path))
		return B_NAME_TOO_LONG;
	address->sun_family = AF_UNIX;
	memcpy(address->sun_path, path.c_str(), path.size() + 1);
	*length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
	return B_OK;
}

bool IsAllowedPeer(const ucred& peer, uid_t self)
{
	// Linux reports pid 0 for a peer that cannot be seen from this process's pid namespace; such a
	// peer is turned away even if the user matches.
	return peer.pid > 0 && peer.uid == self;
}

status_t PeerCredentials(int socket, ucred* peer)
{
	socklen_t length = sizeof(*peer);
	// The kernel recorded these credentials at connect() or listen() time; they are not data that
	// the peer sends.
	if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, peer, &length) != 0)
		return b_status_from_errno(errno);
	return length == sizeof(*peer) ? B_OK : B_ERROR;
}

status_t ValidateRequest(const BMessage& request, std::string* error)
{
	std::string unused;
	std::string& text = error != nullptr ? *error : unused;
	const char* name = nullptr;
	type_code type = 0;
	if (!FieldOf(request.what, &name, &type)) {
		text = "unknown request";
		return B_BAD_VALUE;
	}
	int32 expected = name != nullptr ? 1 : 0;
	// Counting all names first turns away requests with extra fields, even when the expected one
	// is there.
	if (request.CountNames(B_ANY_TYPE) != expected) {
		text = "wrong fields for the request";
		return B_BAD_VALUE;
	}
	if (name == nullptr)
		return B_OK;
	type_code found = 0;
	int32 count = 0;
	// One name can hold several values in a BMessage, so the count has to be checked besides the
	// type.
	if (request.GetInfo(name, &found, &count) != B_OK || found != type || count != 1) {
		text = std::string("the request needs one field \"") + name + "\" of its type";
		return B_BAD_VALUE;
	}
	if (type == B_INT32_TYPE) {
		// The default of 0 falls in the refused range, so a failed read is refused as well.
		if (request.GetInt32(name, 0) <= 0) {
			text = "an item id is positive";
			return B_BAD_VALUE;
		}
		return B_OK;
	}
	bool isPath = request.what == kAddItem;
	if (!IsPlainString(request, name, isPath ? kMaxPathLength : kMaxItemNameLength, isPath)) {
		text = isPath ? "the add-on path must be absolute and at most 4095 bytes"
		              : "an item name has 1 to 255 bytes";
		return B_BAD_VALUE;
	}
	return B_OK;
}

namespace {

// The length a frame's header gives, or 0 for one that no frame may have.
uint32 FrameLength(const unsigned char* header)
{
	// The bytes 2c 01 00 00 give 0x12c, which is 300. Widening each byte before the shift keeps a
	// high last byte out of a signed int's sign bit.
	uint32 size = static_cast<uint32>(header[0]) | static_cast<uint32>(header[1]) << 8 |
	              static_cast<uint32>(header[2]) << 16 | static_cast<uint32>(header[3]) << 24;
	// An empty frame and one that is too long both come out as 0, so callers have one value to
	// test before they size a buffer by it.
	return size <= kMaxFrameSize ? size : 0;
}

} // namespace

status_t EncodeFrame(const BMessage& message, std::string* frame)
{
	std::string payload = message.Flatten();
	// These are the limits that FrameLength() sets for the reader, so no frame is made that the
	// other end would refuse. `frame` is untouched on failure.
	if (payload.empty() || payload.size() > kMaxFrameSize)
		return B_BAD_VALUE;
	uint32 size = static_cast<uint32>(payload.size());
	frame->clear();
	for (int i = 0; i < 4; i++)
		frame->push_back(static_cast<char>((size >> (8 * i)) & 0xff));
	frame->append(payload);
	return B_OK;
}

// B_WOULD_BLOCK asks for more input, and `needed` says how many bytes in all: 4 until the header
// is there, then 304 for a payload of 300. Bytes beyond `needed` are ignored, so a following frame
// may already be in the buffer.
status_t DecodeFrame(const std::string& bytes, BMessage* message, size_t* needed)
{
	*needed = 4;
	if (bytes.size() < 4)
		return B_WOULD_BLOCK;
	uint32 size = FrameLength(reinterpret_cast<const unsigned char*>(bytes.data()));
	if (size == 0)
		return B_BAD_DATA;
	*needed = 4 + static_cast<size_t>(size);
	if (bytes.size() < *needed)
		return B_WOULD_BLOCK;
	if (message->Unflatten(bytes.data() + 4, static_cast<ssize_t>(size)) != B_OK)
		return B_NOT_A_MESSAGE;
	return B_OK;
}

status_t WriteFrame(int socket, const BMessage& message, bigtime_t timeout)
{
	std::string frame;
	status_t status = EncodeFrame(message, &frame);
	if (status != B_OK)
		return status;
	// A failure here can leave part of the frame sent, after which the stream cannot carry another
	// frame that the peer would understand.
	return SendAll(socket, frame.data(), frame.size(), MonotonicNow() + timeout);
}

status_t ReadFrame(int socket, BMessage* message, bigtime_t timeout)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	// The header and the payload share this deadline, so a peer that sends slowly cannot win a
	// fresh timeout for the second part.
	bigtime_t deadline = MonotonicNow() + timeout;
	unsigned char header[4];
	status_t status = ReceiveAll(socket, reinterpret_cast<char*>(header), sizeof(header), deadline);
	if (status != B_OK)
		return status;
	uint32 size = FrameLength(header);
	if (size == 0)
		return B_BAD_DATA;
	std::string payload(size, '\0');
	status = ReceiveAll(socket, payload.data(), size, deadline);
	if (status != B_OK)
		return status;
	if (message->Unflatten(payload.data(), static_cast<ssize_t>(size)) != B_OK)
		return B_NOT_A_MESSAGE;
	return B_OK;
}

// Exchange() in Deskbar.cpp takes a reply without the "status" field for a bad one, so it is added
// for success too; "error" is there only when there is text.
BMessage MakeReply(status_t status, const std::string& error)
{
	BMessage reply(kReply);
	reply.AddInt32("status", status);
	if (!error.empty())
		reply.AddString("error", error.c_str());
	return reply;
}

void SetClientTimeout(bigtime_t timeout)
{
	// Zero or a negative value brings back the default of 5000000 microseconds, five seconds.
	sClientTimeout = timeout > 0 ? timeout : kDefaultClientTimeout;
}

bigtime_t ClientTimeout()
{
	return sClientTimeout;
}

} // namespace platform::deskbar
