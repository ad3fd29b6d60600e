// Counting in UTF-8 text: the accessibility protocol counts characters,
// the views count bytes. Offsets out of range are clamped, never trusted.
#pragma once

#include <SupportDefs.h>

#include <cstddef>
#include <string>

namespace platform::accessibility {

int32 CharCount(const std::string& text);
// The byte at which character `chars` starts; the end for one past it.
size_t ByteOffset(const std::string& text, int32 chars);
// The characters before byte `bytes`.
int32 CharOffset(const std::string& text, int32 bytes);
// Characters [start, end) of the text; end -1 is the end.
std::string Substring(const std::string& text, int32 start, int32 end);

} // namespace platform::accessibility
