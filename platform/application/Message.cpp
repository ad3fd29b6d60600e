/*
 * Holds named, typed lists of values in memory and turns them to and from one flat byte string.
 * The typed Add calls reduce a value to raw bytes for AddData, and the typed Find calls read the
 * bytes back through _Value, which does the lookup and chooses the error code. A field in fFields
 * holds at least one value, a rule that AddData, RemoveData and _UnflattenFrom keep and _Replace
 * depends on. Flattening carries the same fields across except pointers, which are dropped both on
 * writing and on reading. Nothing here takes a lock, so threads that share a message must agree on
 * one themselves.
 */
#include <Message.h>

#include <cstring>

namespace {

// Flattened layout, all integers little-endian:
//   "PMF1", what (u32), field count (u32), then per field:
//   name length (u8, 1..255), name, type (u32), value count (u32), and per
//   value its size (u32) and its bytes. A nested message is stored flattened.
constexpr char kMagic[4] = {'P', 'M', 'F', '1'};

// Writes the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::string& out, uint32 value)
{
	for (int i = 0; i < 4; i++)
		out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Moves the cursor only on success. With fewer than four bytes left, both the cursor and the value
// stay as they were.
bool GetU32(const char*& cursor, const char* end, uint32* value)
{
	if (end - cursor < 4)
		return false;
	uint32 result = 0;
	// The cast to uint8 comes first so that a byte such as 0xff is not sign-extended into the
	// higher bits.
	for (int i = 0; i < 4; i++)
		result |= static_cast<uint32>(static_cast<uint8>(cursor[i])) << (8 * i);
	cursor += 4;
	*value = result;
	return true;
}

// Size of a value of a fixed-size type, or 0 for variable-size types.
size_t FixedSize(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_INT8_TYPE:
			return 1;
		case B_INT16_TYPE:
			return 2;
		case B_INT32_TYPE:
		case B_FLOAT_TYPE:
			return 4;
		case B_INT64_TYPE:
		case B_DOUBLE_TYPE:
		case B_POINT_TYPE:
			return 8;
		// This size depends on the build. _FlattenInto leaves pointers out, so it does not get
		// into the output.
		case B_POINTER_TYPE:
			return sizeof(void*);
		case B_RECT_TYPE:
			return 16;
		// Strings, nested messages and types unknown here end up at 0, which tells the callers to
		// skip their size check.
		default:
			return 0;
	}
}

template <typename T> std::string Bytes(const T& value)
{
	return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

} // namespace

BMessage::BMessage(const BMessage& other) : what(other.what), fFields(other.fFields) {}

BMessage& BMessage::operator=(const BMessage& other)
{
	if (this != &other) {
		what = other.what;
		fFields = other.fFields;
	}
	return *this;
}

BMessage::~BMessage() = default;

// A linear search with an exact, case-sensitive comparison. The name must not be null, and the
// pointer returned is good only until fFields changes.
BMessage::Field* BMessage::_Find(const char* name)
{
	for (Field& field : fFields) {
		if (field.name == name)
			return &field;
	}
	return nullptr;
}

const BMessage::Field* BMessage::_Find(const char* name) const
{
	// The cast lets both versions share one search; the other version changes nothing itself, and
	// the result is const again on return.
	return const_cast<BMessage*>(this)->_Find(name);
}

// Appends a copy of the bytes to the field of that name, making the field on first use. All values
// of a field share one type, so adding an int32 to a name that holds strings gives B_BAD_TYPE. The
// unnamed last argument has no effect.
status_t BMessage::AddData(
    const char* name, type_code type, const void* data, ssize_t numBytes, bool)
{
	// The name's length is later flattened into a single byte, so a long name has to be refused
	// here. Null data passes only with a size of zero, and B_ANY_TYPE is refused because lookups
	// use it as a wildcard.
	if (name == nullptr || name[0] == '\0' || strlen(name) > kMaxNameLength || numBytes < 0 ||
	    (data == nullptr && numBytes > 0) || type == B_ANY_TYPE)
		return B_BAD_VALUE;
	// _FindFixed copies a fixed number of bytes without looking at the stored size, so a value of
	// the wrong size must not get in.
	size_t fixed = FixedSize(type);
	if (fixed != 0 && static_cast<size_t>(numBytes) != fixed)
		return B_BAD_VALUE;
	Field* field = _Find(name);
	// The field is made only after the arguments have passed, so that a refused call leaves no
	// field without values behind.
	if (field == nullptr) {
		fFields.push_back(Field{name, type, {}});
		field = &fFields.back();
	} else if (field->type != type) {
		return B_BAD_TYPE;
	}
	field->values.emplace_back(static_cast<const char*>(data), static_cast<size_t>(numBytes));
	return B_OK;
}

// Stores the text without its terminator; FindString gets one back from c_str(). An empty string
// is a valid value of zero bytes.
status_t BMessage::AddString(const char* name, const char* value)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	return AddData(name, B_STRING_TYPE, value, static_cast<ssize_t>(strlen(value)), false);
}

status_t BMessage::AddInt8(const char* name, int8 value)
{
	return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt16(const char* name, int16 value)
{
	return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
	return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt64(const char* name, int64 value)
{
	return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddBool(const char* name, bool value)
{
	// One byte of 0 or 1 keeps the stored form independent of how the compiler represents a bool.
	uint8 byte = value ? 1 : 0;
	return AddData(name, B_BOOL_TYPE, &byte, 1);
}

status_t BMessage::AddFloat(const char* name, float value)
{
	return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t BMessage::AddDouble(const char* name, double value)
{
	return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}

status_t BMessage::AddRect(const char* name, BRect value)
{
	// Copying the edges fixes the stored order as left, top, right, bottom, which FindRect reads
	// back, however BRect itself is laid out.
	float edges[4] = {value.left, value.top, value.right, value.bottom};
	return AddData(name, B_RECT_TYPE, edges, sizeof(edges));
}

status_t BMessage::AddPoint(const char* name, BPoint value)
{
	float coords[2] = {value.x, value.y};
	return AddData(name, B_POINT_TYPE, coords, sizeof(coords));
}

// Stores a flattened snapshot: later changes to the added message do not show here, and its
// pointer fields are lost. The snapshot is complete before the field changes, so a message can be
// added to itself.
status_t BMessage::AddMessage(const char* name, const BMessage* value)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	std::string flat = value->Flatten();
	return AddData(name, B_MESSAGE_TYPE, flat.data(), static_cast<ssize_t>(flat.size()), false);
}

// Checks the name, then the type, then the index, so the status tells which failed first. With
// three values, indexes 0 to 2 succeed, while -1 and 3 give B_BAD_INDEX. The string returned still
// belongs to the message.
const std::string* BMessage::_Value(
    const char* name, type_code type, int32 index, status_t* status) const
{
	const Field* field = name != nullptr ? _Find(name) : nullptr;
	if (field == nullptr) {
		*status = B_NAME_NOT_FOUND;
		return nullptr;
	}
	if (type != B_ANY_TYPE && field->type != type) {
		*status = B_BAD_TYPE;
		return nullptr;
	}
	if (index < 0 || static_cast<size_t>(index) >= field->values.size()) {
		*status = B_BAD_INDEX;
		return nullptr;
	}
	*status = B_OK;
	return &field->values[static_cast<size_t>(index)];
}

// Hands out a pointer into the message's own storage, not a copy; it must not be used after the
// field is changed or removed or the message is gone. Both results may be null, which leaves a
// plain test for the value.
status_t BMessage::FindData(
    const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const
{
	status_t status;
	const std::string* value = _Value(name, type, index, &status);
	if (value == nullptr)
		return status;
	if (data != nullptr)
		*data = value->data();
	if (numBytes != nullptr)
		*numBytes = static_cast<ssize_t>(value->size());
	return B_OK;
}

// T must be exactly as large as FixedSize gives for the type, because the copy does not check.
// AddData and _UnflattenFrom hold stored values to that size. The copy goes through memcpy since
// the string's bytes need not be aligned for T.
template <typename T>
status_t BMessage::_FindFixed(const char* name, type_code type, int32 index, T* value) const
{
	status_t status;
	const std::string* bytes = _Value(name, type, index, &status);
	if (bytes == nullptr)
		return status;
	if (value != nullptr)
		memcpy(value, bytes->data(), sizeof(T));
	return B_OK;
}

// The text belongs to the message, as with FindData. Bytes stored through AddData may contain a
// zero, and a reader of the C string stops there.
status_t BMessage::FindString(const char* name, int32 index, const char** value) const
{
	status_t status;
	const std::string* bytes = _Value(name, B_STRING_TYPE, index, &status);
	if (bytes == nullptr)
		return status;
	if (value != nullptr)
		*value = bytes->c_str();
	return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, BString* value) const
{
	const char* text = nullptr;
	status_t status = FindString(name, index, &text);
	if (status == B_OK && value != nullptr)
		*value = text;
	return status;
}

status_t BMessage::FindInt8(const char* name, int32 index, int8* value) const
{
	return _FindFixed(name, B_INT8_TYPE, index, value);
}

status_t BMessage::FindInt16(const char* name, int32 index, int16* value) const
{
	return _FindFixed(name, B_INT16_TYPE, index, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	return _FindFixed(name, B_INT32_TYPE, index, value);
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
	return _FindFixed(name, B_INT64_TYPE, index, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	// Reads into a uint8 because flattened data may hold bytes other than 0 and 1, which must not
	// be copied straight into a bool. A nonzero byte counts as true.
	uint8 byte = 0;
	status_t status = _FindFixed(name, B_BOOL_TYPE, index, &byte);
	if (status == B_OK && value != nullptr)
		*value = byte != 0;
	return status;
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const
{
	return _FindFixed(name, B_FLOAT_TYPE, index, value);
}

status_t BMessage::FindDouble(const char* name, int32 index, double* value) const
{
	return _FindFixed(name, B_DOUBLE_TYPE, index, value);
}

status_t BMessage::FindRect(const char* name, int32 index, BRect* value) const
{
	// Passing the array's address makes T float[4], so that all 16 bytes are copied and not just
	// the first edge.
	float edges[4];
	status_t status = _FindFixed(name, B_RECT_TYPE, index, &edges);
	if (status == B_OK && value != nullptr)
		value->Set(edges[0], edges[1], edges[2], edges[3]);
	return status;
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* value) const
{
	float coords[2];
	status_t status = _FindFixed(name, B_POINT_TYPE, index, &coords);
	if (status == B_OK && value != nullptr)
		value->Set(coords[0], coords[1]);
	return status;
}

// Parses the stored bytes anew on each call. AddData does not check the bytes it takes under
// B_MESSAGE_TYPE, so the parse can still fail here; the caller's message is then unchanged. A null
// value only tests that the entry exists.
status_t BMessage::FindMessage(const char* name, int32 index, BMessage* value) const
{
	status_t status;
	const std::string* bytes = _Value(name, B_MESSAGE_TYPE, index, &status);
	if (bytes == nullptr)
		return status;
	if (value == nullptr)
		return B_OK;
	return value->Unflatten(bytes->data(), static_cast<ssize_t>(bytes->size()));
}

// Stores the address itself, not what it points to, so the caller keeps ownership. Such a field
// lives only in memory and in copies of the message.
status_t BMessage::AddPointer(const char* name, const void* pointer)
{
	return AddData(name, B_POINTER_TYPE, &pointer, sizeof(pointer));
}

status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
	const void* value = nullptr;
	status_t status = _FindFixed(name, B_POINTER_TYPE, index, &value);
	if (status == B_OK && pointer != nullptr)
		*pointer = const_cast<void*>(value);
	return status;
}

// The default is returned for a field of another type as well as for a missing one. Otherwise the
// text is the message's own and lasts no longer than the field.
const char* BMessage::GetString(const char* name, const char* defaultValue) const
{
	const char* value = nullptr;
	return FindString(name, &value) == B_OK ? value : defaultValue;
}

int32 BMessage::GetInt32(const char* name, int32 defaultValue) const
{
	int32 value = 0;
	return FindInt32(name, &value) == B_OK ? value : defaultValue;
}

bool BMessage::GetBool(const char* name, bool defaultValue) const
{
	bool value = false;
	return FindBool(name, &value) == B_OK ? value : defaultValue;
}

bool BMessage::HasString(const char* name, int32 index) const
{
	// The cast chooses the C string overload; a bare nullptr would fit the BString one equally
	// well.
	return FindString(name, index, static_cast<const char**>(nullptr)) == B_OK;
}

bool BMessage::HasInt32(const char* name, int32 index) const
{
	return FindInt32(name, index, nullptr) == B_OK;
}

bool BMessage::HasField(const char* name) const
{
	return name != nullptr && _Find(name) != nullptr;
}

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const
{
	const Field* field = name != nullptr ? _Find(name) : nullptr;
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != nullptr)
		*type = field->type;
	if (count != nullptr)
		*count = static_cast<int32>(field->values.size());
	return B_OK;
}

// The index counts only fields of the wanted type. With fields of type int32, string, int32,
// asking for int32 at index 1 finds the third field. Looping from 0 up to CountNames(type) visits
// each match once; an index outside that gives B_BAD_INDEX.
status_t BMessage::GetInfo(
    type_code type, int32 index, char** name, type_code* typeFound, int32* count) const
{
	int32 seen = 0;
	for (const Field& field : fFields) {
		if (type != B_ANY_TYPE && field.type != type)
			continue;
		if (seen++ != index)
			continue;
		// The name points into the field despite its non-const type: the caller must neither write
		// to it nor free it.
		if (name != nullptr)
			*name = const_cast<char*>(field.name.c_str());
		if (typeFound != nullptr)
			*typeFound = field.type;
		if (count != nullptr)
			*count = static_cast<int32>(field.values.size());
		return B_OK;
	}
	return B_BAD_INDEX;
}

int32 BMessage::CountNames(type_code type) const
{
	int32 count = 0;
	for (const Field& field : fFields) {
		if (type == B_ANY_TYPE || field.type == type)
			count++;
	}
	return count;
}

status_t BMessage::RemoveName(const char* name)
{
	for (auto it = fFields.begin(); it != fFields.end(); ++it) {
		if (name != nullptr && it->name == name) {
			fFields.erase(it);
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}

// Later values move down by one, so a loop that removes several must go from the highest index to
// the lowest.
status_t BMessage::RemoveData(const char* name, int32 index)
{
	Field* field = name != nullptr ? _Find(name) : nullptr;
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (index < 0 || static_cast<size_t>(index) >= field->values.size())
		return B_BAD_INDEX;
	field->values.erase(field->values.begin() + index);
	// The field goes with its last value, since _Replace writes to values[0] without checking.
	if (field->values.empty())
		return RemoveName(name);
	return B_OK;
}

// Drops the fields but keeps what.
status_t BMessage::MakeEmpty()
{
	fFields.clear();
	return B_OK;
}

// Overwrites the first value only: 1, 2, 3 replaced with 9 becomes 9, 2, 3. It does not make a
// missing field and does not check the size, so callers must pass the right one for the type.
status_t BMessage::_Replace(const char* name, type_code type, const void* data, size_t size)
{
	Field* field = name != nullptr ? _Find(name) : nullptr;
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (field->type != type)
		return B_BAD_TYPE;
	field->values[0].assign(static_cast<const char*>(data), size);
	return B_OK;
}

status_t BMessage::ReplaceString(const char* name, const char* value)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	return _Replace(name, B_STRING_TYPE, value, strlen(value));
}

status_t BMessage::ReplaceInt32(const char* name, int32 value)
{
	return _Replace(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::ReplaceBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return _Replace(name, B_BOOL_TYPE, &byte, 1);
}

status_t BMessage::ReplacePoint(const char* name, BPoint value)
{
	float coords[2] = {value.x, value.y};
	return _Replace(name, B_POINT_TYPE, coords, sizeof(coords));
}

void BMessage::_FlattenInto(std::string& out) const
{
	out.append(kMagic, sizeof(kMagic));
	PutU32(out, what);
	// The count is written ahead of the fields, so pointer fields are left out of it first. This
	// test and the one that skips them below must agree, or a reader would expect the wrong number
	// of fields.
	uint32 kept = 0;
	for (const Field& field : fFields)
		kept += field.type != B_POINTER_TYPE ? 1 : 0;
	PutU32(out, kept);
	for (const Field& field : fFields) {
		if (field.type == B_POINTER_TYPE)
			continue;
		// The length fits its byte only while kMaxNameLength is no greater than 255.
		out.push_back(static_cast<char>(field.name.size()));
		out += field.name;
		PutU32(out, field.type);
		PutU32(out, static_cast<uint32>(field.values.size()));
		for (const std::string& value : field.values) {
			PutU32(out, static_cast<uint32>(value.size()));
			out += value;
		}
	}
}

std::string BMessage::Flatten() const
{
	std::string out;
	_FlattenInto(out);
	return out;
}

// Adds up what _FlattenInto writes, so the two must change together. One int32 named "x" takes 12
// bytes of header, 10 for the field (1 + 1 + 8) and 8 for the value (4 + 4), 30 in all.
ssize_t BMessage::FlattenedSize() const
{
	ssize_t size = sizeof(kMagic) + 8;
	for (const Field& field : fFields) {
		if (field.type == B_POINTER_TYPE)
			continue;
		size += 1 + static_cast<ssize_t>(field.name.size()) + 8;
		for (const std::string& value : field.values)
			size += 4 + static_cast<ssize_t>(value.size());
	}
	return size;
}

// A buffer that is too small is left untouched. A larger one is accepted, but Unflatten must then
// be given the flattened size, not the buffer's, because it refuses trailing bytes.
status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	std::string flat = Flatten();
	if (size < static_cast<ssize_t>(flat.size()))
		return B_BAD_VALUE;
	memcpy(buffer, flat.data(), flat.size());
	return B_OK;
}

// Reads one message and leaves the cursor just past it, so the caller can check where it ended.
// The result is built aside and moved to out only on success.
status_t BMessage::_UnflattenFrom(const char*& cursor, const char* end, int32 depth, BMessage& out)
{
	// Limits the recursion, and with it the stack that nested input can use. The outermost message
	// has depth 0.
	if (depth > kMaxNesting)
		return B_BAD_DATA;
	if (end - cursor < static_cast<ptrdiff_t>(sizeof(kMagic)) || memcmp(cursor, kMagic, 4) != 0)
		return B_NOT_A_MESSAGE;
	cursor += sizeof(kMagic);
	uint32 what;
	uint32 fieldCount;
	if (!GetU32(cursor, end, &what) || !GetU32(cursor, end, &fieldCount))
		return B_BAD_DATA;
	// Every field takes at least 10 bytes, which bounds what the count may ask for.
	if (fieldCount > static_cast<uint32>((end - cursor) / 10))
		return B_BAD_DATA;
	BMessage result(what);
	for (uint32 i = 0; i < fieldCount; i++) {
		if (cursor >= end)
			return B_BAD_DATA;
		size_t nameLength = static_cast<uint8>(*cursor++);
		if (nameLength == 0 || static_cast<size_t>(end - cursor) < nameLength)
			return B_BAD_DATA;
		std::string name(cursor, nameLength);
		cursor += nameLength;
		// A name with a zero byte would be cut short in comparisons, and _Find could reach only
		// the first of two fields with the same name.
		if (name.find('\0') != std::string::npos || result._Find(name.c_str()) != nullptr)
			return B_BAD_DATA;
		uint32 type;
		uint32 valueCount;
		if (!GetU32(cursor, end, &type) || !GetU32(cursor, end, &valueCount))
			return B_BAD_DATA;
		// Each value needs at least the four bytes of its size, so 40 bytes left allow no more
		// than 10 values. This keeps a false count from making the reserve below huge.
		if (valueCount == 0 || type == B_ANY_TYPE ||
		    valueCount > static_cast<uint32>((end - cursor) / 4))
			return B_BAD_DATA;
		Field field{name, type, {}};
		field.values.reserve(valueCount);
		size_t fixed = FixedSize(type);
		for (uint32 v = 0; v < valueCount; v++) {
			uint32 size;
			if (!GetU32(cursor, end, &size) || size > static_cast<uint32>(end - cursor))
				return B_BAD_DATA;
			if (fixed != 0 && size != fixed)
				return B_BAD_DATA;
			// The nested message is parsed only to check it, and must fill its stated size
			// exactly. What is kept is the raw bytes, which FindMessage parses again.
			if (type == B_MESSAGE_TYPE) {
				const char* inner = cursor;
				BMessage nested;
				status_t status = _UnflattenFrom(inner, cursor + size, depth + 1, nested);
				if (status != B_OK || inner != cursor + size)
					return B_BAD_DATA;
			}
			field.values.emplace_back(cursor, size);
			cursor += size;
		}
		// A pointer from elsewhere points at nothing here.
		if (field.type != B_POINTER_TYPE)
			result.fFields.push_back(std::move(field));
	}
	out = std::move(result);
	return B_OK;
}

// The buffer must hold one message and nothing after it. Parsing goes into a separate result, so a
// failure leaves this message as it was, and the buffer may even lie in one of its own fields.
status_t BMessage::Unflatten(const char* buffer, ssize_t size)
{
	if (buffer == nullptr || size < 0)
		return B_BAD_VALUE;
	const char* cursor = buffer;
	const char* end = buffer + size;
	BMessage result;
	status_t status = _UnflattenFrom(cursor, end, 0, result);
	if (status != B_OK)
		return status;
	if (cursor != end)
		return B_BAD_DATA;
	what = result.what;
	fFields = std::move(result.fFields);
	return B_OK;
}
