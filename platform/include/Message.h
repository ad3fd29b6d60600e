// A message: a 32-bit code (`what`) and any number of named, typed fields.
//
// Fields hold one or more values of a single type. Find* returns B_OK and
// the value, or B_NAME_NOT_FOUND / B_BAD_TYPE / B_BAD_INDEX and leaves the
// output alone. Messages flatten to bytes and back; Unflatten() takes bytes
// from outside and checks every length against what is there.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Point.h>
#include <Rect.h>
#include <String.h>
#include <SupportDefs.h>
#include <TypeConstants.h>

class BMessage {
public:
	uint32 what = 0;

	BMessage() = default;
	explicit BMessage(uint32 code) : what(code) {}
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	virtual ~BMessage();

	// Fields.
	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
	    bool isFixedSize = true);
	status_t AddString(const char* name, const char* value);
	status_t AddString(const char* name, const BString& value)
	{
		return AddString(name, value.String());
	}
	status_t AddInt8(const char* name, int8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddRect(const char* name, BRect value);
	status_t AddPoint(const char* name, BPoint value);
	status_t AddMessage(const char* name, const BMessage* value);
	// A pointer means something only in this process: pointer fields are
	// left out when the message is flattened and dropped when one is
	// unflattened.
	status_t AddPointer(const char* name, const void* pointer);

	status_t FindData(
	    const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
	{
		return FindData(name, type, 0, data, numBytes);
	}
	status_t FindString(const char* name, int32 index, const char** value) const;
	status_t FindString(const char* name, const char** value) const
	{
		return FindString(name, 0, value);
	}
	status_t FindString(const char* name, int32 index, BString* value) const;
	status_t FindString(const char* name, BString* value) const
	{
		return FindString(name, 0, value);
	}
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindInt8(const char* name, int8* value) const { return FindInt8(name, 0, value); }
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindInt16(const char* name, int16* value) const { return FindInt16(name, 0, value); }
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindInt64(const char* name, int64* value) const { return FindInt64(name, 0, value); }
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindFloat(const char* name, float* value) const { return FindFloat(name, 0, value); }
	status_t FindDouble(const char* name, int32 index, double* value) const;
	status_t FindDouble(const char* name, double* value) const
	{
		return FindDouble(name, 0, value);
	}
	status_t FindRect(const char* name, int32 index, BRect* value) const;
	status_t FindRect(const char* name, BRect* value) const { return FindRect(name, 0, value); }
	status_t FindPoint(const char* name, int32 index, BPoint* value) const;
	status_t FindPoint(const char* name, BPoint* value) const { return FindPoint(name, 0, value); }
	status_t FindMessage(const char* name, int32 index, BMessage* value) const;
	status_t FindMessage(const char* name, BMessage* value) const
	{
		return FindMessage(name, 0, value);
	}
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	status_t FindPointer(const char* name, void** pointer) const
	{
		return FindPointer(name, 0, pointer);
	}

	// Convenience readers that give a default when the field is missing.
	const char* GetString(const char* name, const char* defaultValue) const;
	int32 GetInt32(const char* name, int32 defaultValue) const;
	bool GetBool(const char* name, bool defaultValue) const;

	bool HasString(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasField(const char* name) const;

	status_t GetInfo(const char* name, type_code* type, int32* count = nullptr) const;
	// The index-th field name in the order the fields were first added.
	status_t GetInfo(type_code type, int32 index, char** name, type_code* typeFound,
	    int32* count = nullptr) const;
	int32 CountNames(type_code type) const;
	bool IsEmpty() const { return fFields.empty(); }

	status_t RemoveName(const char* name);
	status_t RemoveData(const char* name, int32 index = 0);
	status_t MakeEmpty();

	status_t ReplaceString(const char* name, const char* value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplacePoint(const char* name, BPoint value);

	// Bytes.
	ssize_t FlattenedSize() const;
	status_t Flatten(char* buffer, ssize_t size) const;
	std::string Flatten() const;
	// Replaces this message with the one in buffer[0, size). On any error the
	// message is left as it was.
	status_t Unflatten(const char* buffer, ssize_t size);

	// Limits that Unflatten() enforces.
	static constexpr int32 kMaxNesting = 16;
	static constexpr int32 kMaxNameLength = 255;

	// Set by the looper while the message is dispatched.
	bool WasDelivered() const { return fDelivered; }

private:
	struct Field {
		std::string name;
		type_code type;
		std::vector<std::string> values;
	};

	Field* _Find(const char* name);
	const Field* _Find(const char* name) const;
	const std::string* _Value(
	    const char* name, type_code type, int32 index, status_t* status) const;
	template <typename T>
	status_t _FindFixed(const char* name, type_code type, int32 index, T* value) const;
	status_t _Replace(const char* name, type_code type, const void* data, size_t size);
	void _FlattenInto(std::string& out) const;
	static status_t _UnflattenFrom(
	    const char*& cursor, const char* end, int32 depth, BMessage& out);

	std::vector<Field> fFields;
	bool fDelivered = false;

	friend class BLooper;
};
