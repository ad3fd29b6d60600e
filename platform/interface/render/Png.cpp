// PNG output of 32-bit pixels, with libpng.
#include <csetjmp>
#include <new>
#include <string>
#include <vector>

#include <png.h>

#include <Errors.h>
#include <platform/Png.h>
#include <platform/ReplaceFile.h>

namespace platform {

namespace {

// A picture is for others to see, whatever the umask or the file it replaces.
constexpr mode_t kPngPermissions = 0644;

// The few statuses a caller of WritePng() is promised.
status_t WriteStatus(status_t status)
{
	switch (status) {
		case B_PERMISSION_DENIED:
		case B_READ_ONLY_DEVICE:
			return B_PERMISSION_DENIED;
		case B_ENTRY_NOT_FOUND:
		case B_NOT_A_DIRECTORY:
			return B_ENTRY_NOT_FOUND;
		default:
			return B_IO_ERROR;
	}
}

// libpng's output: the encoded bytes appended to the std::string that the
// write struct carries. Running out of memory is reported the libpng way.
void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
	auto* bytes = static_cast<std::string*>(png_get_io_ptr(png));
	bool stored = true;
	try {
		bytes->append(reinterpret_cast<const char*>(data), length);
	} catch (const std::bad_alloc&) {
		stored = false;
	}
	if (!stored)
		png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// Encodes the rows into `bytes`. Kept apart from anything with a destructor
// because libpng reports errors by longjmp.
bool EncodePng(
    std::string* bytes, const std::vector<png_bytep>& rows, int32 width, int32 height, bool alpha)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		return false;
	}
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_set_write_fn(png, bytes, AppendBytes, FlushNothing);
	png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
	    alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
	    PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	png_write_image(png, const_cast<png_bytepp>(rows.data()));
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return true;
}

} // namespace

status_t WritePng(
    const char* path, const uint32* pixels, int32 width, int32 height, int32 pixelsPerRow)
{
	if (path == nullptr || *path == '\0' || pixels == nullptr || width <= 0 || height <= 0 ||
	    pixelsPerRow < width)
		return B_BAD_VALUE;

	// Memory holds 0xAARRGGBB words; the file wants red, green, blue (and
	// alpha when any pixel is not opaque) bytes in that order.
	bool alpha = false;
	for (int32 y = 0; y < height && !alpha; y++) {
		const uint32* row = pixels + static_cast<size_t>(y) * pixelsPerRow;
		for (int32 x = 0; x < width; x++) {
			if ((row[x] >> 24) != 0xff) {
				alpha = true;
				break;
			}
		}
	}
	size_t channels = alpha ? 4 : 3;
	std::vector<png_byte> data(static_cast<size_t>(width) * height * channels);
	std::vector<png_bytep> rows(static_cast<size_t>(height));
	for (int32 y = 0; y < height; y++) {
		const uint32* source = pixels + static_cast<size_t>(y) * pixelsPerRow;
		png_bytep target = data.data() + static_cast<size_t>(y) * width * channels;
		rows[static_cast<size_t>(y)] = target;
		for (int32 x = 0; x < width; x++) {
			uint32 p = source[x];
			*target++ = static_cast<png_byte>(p >> 16);
			*target++ = static_cast<png_byte>(p >> 8);
			*target++ = static_cast<png_byte>(p);
			if (alpha)
				*target++ = static_cast<png_byte>(p >> 24);
		}
	}

	// Encoded in memory and put in place in one step, so that a reader
	// never sees half a file and a failed write leaves what was there.
	std::string bytes;
	if (!EncodePng(&bytes, rows, width, height, alpha))
		return B_IO_ERROR;
	status_t status = ReplaceFile(path, bytes, kPngPermissions);
	return status == B_OK ? B_OK : WriteStatus(status);
}

} // namespace platform
