// PNG files of 32-bit pixels, for screenshots and icons.
#pragma once

#include <SupportDefs.h>

namespace platform {

// Writes pixels (rows of 0xAARRGGBB, `pixelsPerRow` apart) as a PNG file:
// RGB when every pixel is opaque, RGBA otherwise. The file appears whole or
// not at all (it is written beside the target and renamed into place).
// B_OK; B_BAD_VALUE for an empty image or a null path; B_IO_ERROR,
// B_PERMISSION_DENIED or B_ENTRY_NOT_FOUND when it cannot be written.
status_t WritePng(
    const char* path, const uint32* pixels, int32 width, int32 height, int32 pixelsPerRow);

} // namespace platform
