// Any bytes as a flattened message, as a peer might send them: Unflatten()
// either refuses them and leaves the message as it was, or gives a message
// that flattens to bytes which read back to the same message, whose every
// field and value can be found by its type, and which could have been built
// with AddData() field by field.
#include <stdint.h>

#include <cstring>
#include <string>

#include <Message.h>

#include "FuzzCheck.h"

namespace {

void CheckMessage(const BMessage& message, int32 depth);

// The bytes as a message would stand after it had been refused.
const std::string& MarkedFlat()
{
	static const std::string flat = [] {
		BMessage marked('mark');
		marked.AddInt32("marker", 7);
		return marked.Flatten();
	}();
	return flat;
}

uint32 LittleEndianAt(const uint8_t* at)
{
	return static_cast<uint32>(at[0]) | static_cast<uint32>(at[1]) << 8 |
	       static_cast<uint32>(at[2]) << 16 | static_cast<uint32>(at[3]) << 24;
}

// Finds one value through the typed reader that its type has.
void CheckTypedRead(const BMessage& message, const char* name, type_code type, int32 index,
    const void* data, ssize_t size, int32 depth)
{
	switch (type) {
		case B_STRING_TYPE: {
			const char* text = nullptr;
			FUZZ_CHECK(message.FindString(name, index, &text) == B_OK);
			FUZZ_CHECK(text != nullptr && strlen(text) <= static_cast<size_t>(size));
			FUZZ_CHECK(memcmp(text, data, strlen(text)) == 0);
			break;
		}
		case B_INT32_TYPE: {
			int32 value = 0;
			FUZZ_CHECK(message.FindInt32(name, index, &value) == B_OK);
			FUZZ_CHECK(memcmp(&value, data, sizeof(value)) == 0);
			break;
		}
		case B_BOOL_TYPE: {
			bool value = false;
			FUZZ_CHECK(message.FindBool(name, index, &value) == B_OK);
			FUZZ_CHECK(value == (*static_cast<const uint8_t*>(data) != 0));
			break;
		}
		case B_RECT_TYPE: {
			BRect rect;
			FUZZ_CHECK(message.FindRect(name, index, &rect) == B_OK);
			break;
		}
		case B_POINT_TYPE: {
			BPoint point;
			FUZZ_CHECK(message.FindPoint(name, index, &point) == B_OK);
			break;
		}
		case B_MESSAGE_TYPE: {
			BMessage nested;
			FUZZ_CHECK(message.FindMessage(name, index, &nested) == B_OK);
			FUZZ_CHECK(depth < BMessage::kMaxNesting);
			CheckMessage(nested, depth + 1);
			break;
		}
		case B_POINTER_TYPE:
			FUZZ_CHECK(!"a pointer field came in from outside");
			break;
		default:
			break;
	}
}

// Every field and value of an unflattened message, read back and rebuilt.
void CheckMessage(const BMessage& message, int32 depth)
{
	const std::string flat = message.Flatten();
	FUZZ_CHECK(message.FlattenedSize() == static_cast<ssize_t>(flat.size()));
	BMessage again;
	FUZZ_CHECK(again.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())) == B_OK);
	FUZZ_CHECK(again.Flatten() == flat);

	BMessage rebuilt(message.what);
	const int32 fields = message.CountNames(B_ANY_TYPE);
	for (int32 i = 0; i < fields; i++) {
		char* name = nullptr;
		type_code type = 0;
		int32 count = 0;
		FUZZ_CHECK(message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK);
		FUZZ_CHECK(name != nullptr && count > 0);
		type_code byName = 0;
		int32 countByName = 0;
		FUZZ_CHECK(message.GetInfo(name, &byName, &countByName) == B_OK);
		FUZZ_CHECK(byName == type && countByName == count);
		for (int32 index = 0; index < count; index++) {
			const void* data = nullptr;
			ssize_t size = -1;
			FUZZ_CHECK(message.FindData(name, type, index, &data, &size) == B_OK);
			FUZZ_CHECK(size >= 0 && (data != nullptr || size == 0));
			CheckTypedRead(message, name, type, index, data, size, depth);
			FUZZ_CHECK(rebuilt.AddData(name, type, data, size, false) == B_OK);
		}
		const void* data = nullptr;
		ssize_t size = 0;
		FUZZ_CHECK(message.FindData(name, type, count, &data, &size) == B_BAD_INDEX);
	}
	FUZZ_CHECK(message.GetInfo(B_ANY_TYPE, fields, nullptr, nullptr) == B_BAD_INDEX);
	FUZZ_CHECK(rebuilt.Flatten() == flat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessage message;
	FUZZ_CHECK(message.Unflatten(MarkedFlat().data(), MarkedFlat().size()) == B_OK);
	status_t status =
	    message.Unflatten(reinterpret_cast<const char*>(data), static_cast<ssize_t>(size));
	if (status != B_OK) {
		FUZZ_CHECK(message.Flatten() == MarkedFlat());
		return 0;
	}
	CheckMessage(message, 0);

	// Without pointer fields to drop, the bytes come back exactly.
	std::string flat = message.Flatten();
	FUZZ_CHECK(size >= 12);
	if (static_cast<uint32>(message.CountNames(B_ANY_TYPE)) == LittleEndianAt(data + 8))
		FUZZ_CHECK(flat == std::string(reinterpret_cast<const char*>(data), size));

	std::string buffer(flat.size(), '\0');
	FUZZ_CHECK(message.Flatten(buffer.data(), static_cast<ssize_t>(buffer.size())) == B_OK);
	FUZZ_CHECK(buffer == flat);
	FUZZ_CHECK(message.Flatten(buffer.data(), static_cast<ssize_t>(buffer.size()) - 1) != B_OK);
	return 0;
}
