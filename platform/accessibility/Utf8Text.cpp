/*
 * Converts between character and byte offsets by counting the bytes that start a UTF-8 character;
 * nothing checks that the text is well formed.
 */
#include "Utf8Text.h"

#include <algorithm>

namespace platform::accessibility {

namespace {

bool IsContinuation(char c)
{
	return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

} // namespace

int32 CharCount(const std::string& text)
{
	int32 count = 0;
	for (char c : text)
		count += IsContinuation(c) ? 0 : 1;
	return count;
}

size_t ByteOffset(const std::string& text, int32 chars)
{
	if (chars <= 0)
		return 0;
	int32 seen = 0;
	for (size_t i = 0; i < text.size(); i++) {
		if (!IsContinuation(text[i])) {
			// In "éa" (c3 a9 61), character 1 starts at byte 2.
			if (seen == chars)
				return i;
			seen++;
		}
	}
	return text.size();
}

int32 CharOffset(const std::string& text, int32 bytes)
{
	// A cut inside a character still counts it: byte 1 of "é" gives 1.
	size_t end = std::min(text.size(), static_cast<size_t>(std::max(bytes, 0)));
	return CharCount(text.substr(0, end));
}

std::string Substring(const std::string& text, int32 start, int32 end)
{
	int32 count = CharCount(text);
	if (end < 0 || end > count)
		end = count;
	// Clamped after end, so start beyond end gives an empty string.
	start = std::clamp(start, 0, end);
	size_t from = ByteOffset(text, start);
	return text.substr(from, ByteOffset(text, end) - from);
}

} // namespace platform::accessibility
