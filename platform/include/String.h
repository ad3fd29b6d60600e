// A growable text string, with appending of strings and integers by <<.
#pragma once

#include <string>

#include <SupportDefs.h>

// Wraps a std::string behind an interface that takes C strings. Null text counts as empty in
// construction, assignment and comparison, and appending it with << or += adds nothing. The
// appending operators return the string itself, so calls chain, and += with text or another string
// goes through <<.
class BString {
public:
	BString() = default;
	BString(const char* text) : fData(text != nullptr ? text : "") {}
	BString(const char* text, int32 maxLength);
	BString(const BString& other) = default;
	BString(BString&& other) noexcept = default;

	BString& operator=(const BString& other) = default;
	BString& operator=(BString&& other) noexcept = default;
	BString& operator=(const char* text)
	{
		fData = text != nullptr ? text : "";
		return *this;
	}
	BString& SetTo(const char* text) { return *this = text; }
	BString& SetTo(const char* text, int32 maxLength);

	// The pointer leads into fData: it holds until the string is next changed or destroyed, so
	// copy the text to keep it longer.
	const char* String() const { return fData.c_str(); }
	// Counts bytes, not characters; a UTF-8 letter may take several.
	int32 Length() const { return static_cast<int32>(fData.size()); }
	bool IsEmpty() const { return fData.empty(); }
	BString& Truncate(int32 newLength);
	BString& Remove(int32 from, int32 length);
	BString& Insert(const char* text, int32 position);
	int32 FindFirst(const char* text) const;
	BString& Append(const char* text, int32 length);

	BString& operator+=(const char* text) { return *this << text; }
	BString& operator+=(const BString& other) { return *this << other; }
	BString& operator+=(char c)
	{
		fData.push_back(c);
		return *this;
	}

	BString& operator<<(const char* text)
	{
		if (text != nullptr)
			fData += text;
		return *this;
	}
	BString& operator<<(const BString& other)
	{
		fData += other.fData;
		return *this;
	}
	BString& operator<<(char c)
	{
		fData.push_back(c);
		return *this;
	}
	// Chosen for int8 and uint8 values too, since these promote to int; only a plain char reaches
	// the overload that appends one character.
	BString& operator<<(int value);
	BString& operator<<(unsigned int value);
	BString& operator<<(long value);
	BString& operator<<(unsigned long value);
	BString& operator<<(long long value);
	BString& operator<<(unsigned long long value);
	BString& operator<<(float value);

	// No range check: the index must lie between 0 and Length(), where Length() itself yields the
	// terminating zero. A negative index turns into a huge size_t.
	char operator[](int32 index) const { return fData[static_cast<size_t>(index)]; }
	bool operator==(const BString& other) const { return fData == other.fData; }
	bool operator!=(const BString& other) const { return fData != other.fData; }
	bool operator==(const char* text) const { return fData == (text != nullptr ? text : ""); }
	bool operator!=(const char* text) const { return !(*this == text); }
	// Orders by byte value, so "Z" sorts before "a".
	bool operator<(const BString& other) const { return fData < other.fData; }

	const std::string& StdString() const { return fData; }

private:
	std::string fData;
};
