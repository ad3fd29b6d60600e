// PNG output of 32-bit pixels, with libpng.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/Png.h>

namespace platform {

namespace {

status_t FromErrno(int error)
{
	switch (error) {
		case EACCES:
		case EPERM:
		case EROFS:
			return B_PERMISSION_DENIED;
		case ENOENT:
		case ENOTDIR:
			return B_ENTRY_NOT_FOUND;
		default:
			return B_IO_ERROR;
	}
}

// Encodes the rows into `file`. Kept apart from anything with a destructor
// because libpng reports errors by longjmp.
bool EncodePng(
    FILE* file, const std::vector<png_bytep>& rows, int32 width, int32 height, bool alpha)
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
	png_init_io(png, file);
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

	// Written beside the target and renamed over it, so that a reader never
	// sees half a file and a failed write leaves what was there.
	std::string temporary = std::string(path) + ".XXXXXX";
	int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0)
		return FromErrno(errno);
	// mkostemp makes the file private; a picture is for others to see.
	fchmod(fd, 0644);
	FILE* file = fdopen(fd, "wb");
	if (file == nullptr) {
		int error = errno;
		close(fd);
		unlink(temporary.c_str());
		return FromErrno(error);
	}
	bool encoded = EncodePng(file, rows, width, height, alpha);
	bool flushed = fflush(file) == 0;
	int error = errno;
	bool closed = fclose(file) == 0;
	if (!encoded || !flushed || !closed) {
		unlink(temporary.c_str());
		return encoded ? FromErrno(error) : B_IO_ERROR;
	}
	if (rename(temporary.c_str(), path) != 0) {
		error = errno;
		unlink(temporary.c_str());
		return FromErrno(error);
	}
	return B_OK;
}

} // namespace platform
