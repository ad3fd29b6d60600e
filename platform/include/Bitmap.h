// Pixels in memory, of a given size and colour space.
//
// B_RGB32 and B_RGBA32 pixels take four bytes, blue, green, red, alpha in
// memory; B_RGB24 three (blue, green, red); B_CMAP8 and B_GRAY8 one. Rows
// are BytesPerRow() apart. Nothing ever writes outside Bits()[0,
// BitsLength()).
#pragma once

#include <Archivable.h>
#include <GraphicsDefs.h>
#include <Rect.h>

enum {
	B_BITMAP_CLEAR_TO_WHITE = 0x00000001,
	B_BITMAP_ACCEPTS_VIEWS = 0x00000002,
	B_BITMAP_IS_CONTIGUOUS = 0x00000010,
	B_BITMAP_IS_OFFSCREEN = 0x00000020,
};

enum {
	B_ANY_BYTES_PER_ROW = -1,
};

class BBitmap : public BArchivable {
public:
	BBitmap(BRect bounds, uint32 flags, color_space colorSpace,
	    int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
	BBitmap(BRect bounds, color_space colorSpace, bool acceptsViews = false,
	    bool needsContiguous = false);
	~BBitmap() override;
	BBitmap(const BBitmap&) = delete;
	BBitmap& operator=(const BBitmap&) = delete;

	// B_OK; B_BAD_VALUE for bounds, a colour space or a row length that
	// cannot be made; B_NO_MEMORY beyond kMaxBytes.
	status_t InitCheck() const { return fStatus; }
	bool IsValid() const { return fStatus == B_OK; }

	void* Bits() const { return fBits; }
	int32 BitsLength() const { return fLength; }
	int32 BytesPerRow() const { return fBytesPerRow; }
	color_space ColorSpace() const { return fColorSpace; }
	BRect Bounds() const { return fBounds; }
	uint32 Flags() const { return fFlags; }

	// Converts `length` bytes of pixels in `colorSpace` into the bitmap,
	// starting `offset` bytes into it. The data are a run of pixels without
	// row padding; data declared B_RGB32 or B_RGB24 are read as three bytes
	// a pixel in red, green, blue order, B_CMAP8 as indices into the system
	// palette, B_GRAY8 as grey levels. Stops at the end of the data or of
	// the bitmap, whichever comes first; alpha becomes opaque.
	void SetBits(const void* data, int32 length, int32 offset, color_space colorSpace);
	// Copies rows of `bytesPerRow` bytes (B_ANY_BYTES_PER_ROW: unpadded) of
	// data in `colorSpace`, whose pixels are laid out as in memory (B_RGB32
	// as blue, green, red, alpha).
	status_t ImportBits(
	    const void* data, int32 length, int32 bytesPerRow, int32 offset, color_space colorSpace);

	// Bytes a pixel of a colour space takes; 0 if it is not supported.
	static int32 BytesPerPixel(color_space space);
	static constexpr int32 kMaxDimension = 16384;
	static constexpr int32 kMaxBytes = 256 << 20;

private:
	void _Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow);
	void _StorePixel(int32 index, rgb_color color);

	BRect fBounds;
	color_space fColorSpace = B_NO_COLOR_SPACE;
	uint32 fFlags = 0;
	int32 fBytesPerRow = 0;
	int32 fLength = 0;
	uint8* fBits = nullptr;
	status_t fStatus = B_NO_INIT;
};

// The colour of an index of the system palette (B_CMAP8).
rgb_color system_palette_color(uint8 index);
