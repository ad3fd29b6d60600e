/*
 * Implements a string with int32 lengths and positions on top of a std::string. Insert(), Remove()
 * and Append() leave it unchanged when given null text or a position out of range, while SetTo()
 * empties it. The calls that modify it return *this for chaining.
 */
#include <String.h>

#include <cstdio>
#include <cstring>

BString::BString(const char* text, int32 maxLength)
{
	SetTo(text, maxLength);
}

BString& BString::SetTo(const char* text, int32 maxLength)
{
	if (text == nullptr || maxLength <= 0) {
		fData.clear();
		return *this;
	}
	// strnlen() reads at most maxLength bytes, so text needs no null within them: "abcdef" with 3
	// gives "abc".
	fData.assign(text, strnlen(text, static_cast<size_t>(maxLength)));
	return *this;
}

BString& BString::Truncate(int32 newLength)
{
	if (newLength < 0)
		newLength = 0;
	// Only shortens; a larger length does not pad.
	if (static_cast<size_t>(newLength) < fData.size())
		fData.resize(static_cast<size_t>(newLength));
	return *this;
}

BString& BString::Remove(int32 from, int32 length)
{
	if (from < 0 || length <= 0 || static_cast<size_t>(from) >= fData.size())
		return *this;
	// erase() stops at the end: removing 10 from position 3 of "hello" leaves "hel".
	fData.erase(static_cast<size_t>(from), static_cast<size_t>(length));
	return *this;
}

BString& BString::Insert(const char* text, int32 position)
{
	// A position equal to the length is valid and appends.
	if (text == nullptr || position < 0 || static_cast<size_t>(position) > fData.size())
		return *this;
	fData.insert(static_cast<size_t>(position), text);
	return *this;
}

int32 BString::FindFirst(const char* text) const
{
	if (text == nullptr)
		return -1;
	size_t at = fData.find(text);
	return at == std::string::npos ? -1 : static_cast<int32>(at);
}

BString& BString::Append(const char* text, int32 length)
{
	if (text != nullptr && length > 0)
		fData.append(text, strnlen(text, static_cast<size_t>(length)));
	return *this;
}

BString& BString::operator<<(int value)
{
	fData += std::to_string(value);
	return *this;
}

BString& BString::operator<<(unsigned int value)
{
	fData += std::to_string(value);
	return *this;
}

BString& BString::operator<<(long value)
{
	fData += std::to_string(value);
	return *this;
}

BString& BString::operator<<(unsigned long value)
{
	fData += std::to_string(value);
	return *this;
}

BString& BString::operator<<(long long value)
{
	fData += std::to_string(value);
	return *this;
}

BString& BString::operator<<(unsigned long long value)
{
	fData += std::to_string(value);
	return *this;
}

BString& BString::operator<<(float value)
{
	char buffer[64];
	// 3.14159 becomes "3.14". The largest float has 39 digits before the point, so 64 bytes are
	// enough.
	snprintf(buffer, sizeof(buffer), "%.2f", static_cast<double>(value));
	fData += buffer;
	return *this;
}
