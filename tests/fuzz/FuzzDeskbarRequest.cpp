// Any bytes as a client of the tray host might send them: the frame is
// read over a socket as the host reads it (ReadFrame), and the message in
// it is checked as the host checks a request (ValidateRequest). The check
// must let through exactly the requests that the protocol describes, and
// the reply the host would send must go back and read back.
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <Message.h>

#include <deskbar/DeskbarProtocol.h>

#include "FuzzCheck.h"

using namespace platform::deskbar;

namespace {

// Every byte arrives before the reader looks, so no read waits; the
// deadline only stops a hang from passing as slowness.
constexpr bigtime_t kDeadline = 1000000;

// An input larger than a frame and its header is cut: the socket's buffer
// takes it whole without a reader.
constexpr size_t kMaxInput = kMaxFrameSize + 8;

// The requests as the protocol lists them: the one field each takes, its
// type, and for strings their longest length and whether they are paths.
struct Rule {
	uint32 code;
	const char* field;
	type_code type;
	size_t maxLength;
	bool path;
};

// clang-format off
const Rule kRules[] = {
	{kHasItemByName, "name", B_STRING_TYPE, kMaxItemNameLength, false},
	{kHasItemById, "id", B_INT32_TYPE, 0, false},
	{kAddItem, "path", B_STRING_TYPE, kMaxPathLength, true},
	{kRemoveItemByName, "name", B_STRING_TYPE, kMaxItemNameLength, false},
	{kRemoveItemById, "id", B_INT32_TYPE, 0, false},
	{kCountItems, nullptr, 0, 0, false},
	{kItemInfoByName, "name", B_STRING_TYPE, kMaxItemNameLength, false},
	{kItemInfoById, "id", B_INT32_TYPE, 0, false},
};
// clang-format on

bool IsRequest(const BMessage& request)
{
	const Rule* rule = nullptr;
	for (const Rule& candidate : kRules) {
		if (candidate.code == request.what)
			rule = &candidate;
	}
	if (rule == nullptr)
		return false;
	if (rule->field == nullptr)
		return request.IsEmpty();
	type_code type = 0;
	int32 count = 0;
	if (request.CountNames(B_ANY_TYPE) != 1 ||
	    request.GetInfo(rule->field, &type, &count) != B_OK || type != rule->type || count != 1)
		return false;
	if (type == B_INT32_TYPE) {
		// Ids are handed out from 1 up.
		int32 id = 0;
		return request.FindInt32(rule->field, &id) == B_OK && id > 0;
	}
	const void* data = nullptr;
	ssize_t size = 0;
	if (request.FindData(rule->field, B_STRING_TYPE, &data, &size) != B_OK || size < 1 ||
	    static_cast<size_t>(size) > rule->maxLength)
		return false;
	std::string text(static_cast<const char*>(data), static_cast<size_t>(size));
	return text.find('\0') == std::string::npos && (!rule->path || text[0] == '/');
}

// What ReadFrame must give for these bytes followed by the end of the stream.
status_t ExpectedRead(const uint8_t* data, size_t size)
{
	if (size < 4)
		return B_BUSTED_PIPE;
	uint32 length = static_cast<uint32>(data[0]) | static_cast<uint32>(data[1]) << 8 |
	                static_cast<uint32>(data[2]) << 16 | static_cast<uint32>(data[3]) << 24;
	if (length == 0 || length > kMaxFrameSize)
		return B_BAD_DATA;
	if (size - 4 < length)
		return B_BUSTED_PIPE;
	BMessage probe;
	if (probe.Unflatten(reinterpret_cast<const char*>(data + 4), length) != B_OK)
		return B_NOT_A_MESSAGE;
	return B_OK;
}

bool SendAll(int socket, const uint8_t* data, size_t size)
{
	while (size > 0) {
		ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
		if (sent <= 0)
			return false;
		data += sent;
		size -= static_cast<size_t>(sent);
	}
	return true;
}

// The host's answer to a request, sent back to the client and read there.
void CheckReply(int host, int client, status_t status, const std::string& error)
{
	FUZZ_CHECK(WriteFrame(host, MakeReply(status, error), kDeadline) == B_OK);
	BMessage reply;
	FUZZ_CHECK(ReadFrame(client, &reply, kDeadline) == B_OK);
	FUZZ_CHECK(reply.what == kReply);
	FUZZ_CHECK(reply.GetInt32("status", B_OK + 1) == status);
	FUZZ_CHECK(std::string(reply.GetString("error", "")) == error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size > kMaxInput)
		size = kMaxInput;
	int pair[2];
	FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
	const int client = pair[0];
	const int host = pair[1];
	FUZZ_CHECK(SendAll(client, data, size));
	FUZZ_CHECK(shutdown(client, SHUT_WR) == 0);

	BMessage request;
	status_t status = ReadFrame(host, &request, kDeadline);
	FUZZ_CHECK(status == ExpectedRead(data, size));
	if (status == B_OK) {
		std::string error;
		status_t verdict = ValidateRequest(request, &error);
		FUZZ_CHECK((verdict == B_OK) == IsRequest(request));
		if (verdict != B_OK)
			FUZZ_CHECK(!error.empty());
		else
			FUZZ_CHECK(ValidateRequest(request, nullptr) == B_OK);
		CheckReply(host, client, verdict, verdict == B_OK ? std::string() : error);
	}
	close(client);
	close(host);
	return 0;
}
