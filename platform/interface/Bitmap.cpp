/*
 * Allocates pixel buffers and fills them from caller data in other colour layouts. Both
 * constructors go through _Init, which checks the geometry, obtains the buffer and leaves the
 * outcome in fStatus; SetBits and ImportBits do no work unless that is B_OK. Each of the two turns
 * source pixels into an rgb_color and passes it with a running pixel index to _StorePixel, which
 * writes the bitmap's own layout. SetBits reads pixels packed without row padding, colours in red,
 * green, blue order, while ImportBits reads rows with a stride, colours as blue, green, red.
 */
#include <Bitmap.h>

#include <platform/Palette.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space colorSpace, int32 bytesPerRow)
{
	_Init(bounds, flags, colorSpace, bytesPerRow);
}

BBitmap::BBitmap(BRect bounds, color_space colorSpace, bool acceptsViews, bool needsContiguous)
{
	uint32 flags = (acceptsViews ? B_BITMAP_ACCEPTS_VIEWS : 0) |
	               (needsContiguous ? B_BITMAP_IS_CONTIGUOUS : 0);
	_Init(bounds, flags, colorSpace, B_ANY_BYTES_PER_ROW);
}

BBitmap::~BBitmap()
{
	delete[] fBits;
}

// Zero stands for a colour space that cannot be stored here. _Init refuses it, so code that runs
// after a B_OK status may divide by the result for fColorSpace.
int32 BBitmap::BytesPerPixel(color_space space)
{
	switch (space) {
		case B_RGB32:
		case B_RGBA32:
			return 4;
		case B_RGB24:
			return 3;
		case B_CMAP8:
		case B_GRAY8:
			return 1;
		default:
			return 0;
	}
}

void BBitmap::_Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow)
{
	fBounds = bounds;
	fColorSpace = space;
	fFlags = flags;
	int32 pixelBytes = BytesPerPixel(space);
	// A BRect includes both its edges, so bounds from 0 to 9 have a Width() of 9 but hold 10
	// pixels.
	float width = std::round(bounds.Width()) + 1;
	float height = std::round(bounds.Height()) + 1;
	// The range tests are negated so that NaN, for which every comparison is false, is refused
	// too. They must come before the casts to int64 below.
	if (!bounds.IsValid() || pixelBytes == 0 || !(width >= 1 && width <= kMaxDimension) ||
	    !(height >= 1 && height <= kMaxDimension)) {
		fStatus = B_BAD_VALUE;
		return;
	}
	int64 minRow = static_cast<int64>(width) * pixelBytes;
	// The default stride is rounded up to a multiple of four: 5 pixels of B_RGB24 need 15 bytes
	// and get a row of 16. A stride given by the caller is kept as it is, provided it holds a full
	// row.
	int64 row = bytesPerRow == B_ANY_BYTES_PER_ROW ? (minRow + 3) / 4 * 4 : bytesPerRow;
	if (row < minRow) {
		fStatus = B_BAD_VALUE;
		return;
	}
	// Worked out in 64 bits, so that an oversized request is caught by the limit before the length
	// is narrowed to int32.
	int64 length = row * static_cast<int64>(height);
	if (length > kMaxBytes) {
		fStatus = B_NO_MEMORY;
		return;
	}
	// The trailing parentheses zero the buffer, and nothrow turns a failed allocation into a
	// status instead of an exception.
	fBits = new (std::nothrow) uint8[static_cast<size_t>(length)]();
	if (fBits == nullptr) {
		fStatus = B_NO_MEMORY;
		return;
	}
	if ((flags & B_BITMAP_CLEAR_TO_WHITE) != 0)
		memset(fBits, 0xff, static_cast<size_t>(length));
	fBytesPerRow = static_cast<int32>(row);
	fLength = static_cast<int32>(length);
	fStatus = B_OK;
}

// The platform's one 8-bit palette, shared with the icons in program files.
rgb_color system_palette_color(uint8 index)
{
	return platform::PaletteColor(index);
}

// The index counts visible pixels row by row and leaves out padding. With a width of 5, B_RGB24
// and 16-byte rows, index 7 is row 1, column 2, at byte 16 + 6 = 22. A pixel that would not lie
// wholly inside the buffer is dropped silently.
void BBitmap::_StorePixel(int32 index, rgb_color color)
{
	int32 width = static_cast<int32>(std::round(fBounds.Width())) + 1;
	int32 pixelBytes = BytesPerPixel(fColorSpace);
	int64 offset = static_cast<int64>(index / width) * fBytesPerRow +
	               static_cast<int64>(index % width) * pixelBytes;
	if (offset < 0 || offset + pixelBytes > fLength)
		return;
	uint8* pixel = fBits + offset;
	switch (fColorSpace) {
		case B_RGB32:
		case B_RGBA32:
			pixel[0] = color.blue;
			pixel[1] = color.green;
			pixel[2] = color.red;
			pixel[3] = color.alpha;
			break;
		case B_RGB24:
			pixel[0] = color.blue;
			pixel[1] = color.green;
			pixel[2] = color.red;
			break;
		case B_GRAY8:
			// The weights add up to 1000, so white stays 255; pure green gives 149685 / 1000 =
			// 149.
			pixel[0] =
			    static_cast<uint8>((color.red * 299 + color.green * 587 + color.blue * 114) / 1000);
			break;
		case B_CMAP8:
			pixel[0] = platform::NearestPaletteIndex(color);
			break;
		default:
			break;
	}
}

// Stops at whichever ends first, the data or the bitmap, and ignores an incomplete last pixel.
// Pixels it doesn't reach keep their contents, and bad arguments are ignored without a report.
void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space colorSpace)
{
	if (fStatus != B_OK || data == nullptr || length <= 0 || offset < 0 || offset >= fLength)
		return;
	int32 sourceBytes;
	switch (colorSpace) {
		case B_RGB32:
		case B_RGB24:
			// Data of either kind come as red, green, blue, three bytes a pixel.
			sourceBytes = 3;
			break;
		case B_RGBA32:
			sourceBytes = 4;
			break;
		case B_CMAP8:
		case B_GRAY8:
			sourceBytes = 1;
			break;
		default:
			return;
	}
	// The first pixel is the one that holds byte `offset`.
	int32 width = static_cast<int32>(std::round(fBounds.Width())) + 1;
	int32 pixelBytes = BytesPerPixel(fColorSpace);
	int32 row = offset / fBytesPerRow;
	int32 column = offset % fBytesPerRow / pixelBytes;
	// An offset inside the row padding belongs to no pixel and moves on to the next row. With 5
	// pixels in a 16-byte B_RGB24 row, offset 15 gives column 5, which becomes column 0 of the row
	// below.
	if (column >= width) {
		row++;
		column = 0;
	}
	// fLength is the stride times the height, so this division gives the number of rows back.
	int32 pixelCount = width * (fLength / fBytesPerRow);
	const uint8* source = static_cast<const uint8*>(data);
	for (int32 index = row * width + column, read = 0;
	     index < pixelCount && read + sourceBytes <= length; index++, read += sourceBytes) {
		const uint8* p = source + read;
		rgb_color color;
		switch (colorSpace) {
			case B_RGBA32:
				color = make_color(p[0], p[1], p[2], p[3]);
				break;
			case B_CMAP8:
				color = system_palette_color(p[0]);
				break;
			case B_GRAY8:
				color = make_color(p[0], p[0], p[0]);
				break;
			default:
				color = make_color(p[0], p[1], p[2]);
				break;
		}
		_StorePixel(index, color);
	}
}

// Data that end early are no error: the pixels present are stored and the result is still B_OK.
status_t BBitmap::ImportBits(
    const void* data, int32 length, int32 bytesPerRow, int32 offset, color_space colorSpace)
{
	if (fStatus != B_OK)
		return B_NO_INIT;
	int32 sourcePixel = BytesPerPixel(colorSpace);
	if (data == nullptr || length <= 0 || offset < 0 || offset >= fLength || sourcePixel == 0)
		return B_BAD_VALUE;
	int32 width = static_cast<int32>(std::round(fBounds.Width())) + 1;
	int32 sourceRow = bytesPerRow == B_ANY_BYTES_PER_ROW ? width * sourcePixel : bytesPerRow;
	// A stride shorter than a row is refused only if the data go on past it. Otherwise the data
	// end within the first row and the stride never comes into play.
	if (sourceRow < width * sourcePixel && sourceRow < length)
		return B_BAD_VALUE;
	const uint8* source = static_cast<const uint8*>(data);
	int32 pixelBytes = BytesPerPixel(fColorSpace);
	int32 rows = fLength / fBytesPerRow;
	int32 startIndex = offset / fBytesPerRow * width + offset % fBytesPerRow / pixelBytes;
	// Pixels are read as they lie in memory: blue, green, red (, alpha).
	for (int32 index = startIndex, n = 0; index < width * rows; index++, n++) {
		int64 at =
		    static_cast<int64>(n / width) * sourceRow + static_cast<int64>(n % width) * sourcePixel;
		if (at + sourcePixel > length)
			break;
		const uint8* p = source + at;
		rgb_color color;
		switch (colorSpace) {
			case B_RGB32:
			case B_RGBA32:
				color = make_color(p[2], p[1], p[0], p[3]);
				break;
			case B_RGB24:
				color = make_color(p[2], p[1], p[0]);
				break;
			case B_CMAP8:
				color = system_palette_color(p[0]);
				break;
			default:
				color = make_color(p[0], p[0], p[0]);
				break;
		}
		_StorePixel(index, color);
	}
	return B_OK;
}
