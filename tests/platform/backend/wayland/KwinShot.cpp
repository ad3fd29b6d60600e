// lw-kwin-shot OUTPUT.ppm: KWin's screen as the compositor sees it, at its
// device pixels, through KWin's own screenshot call on the session bus
// (org.kde.KWin.ScreenShot2, which KWIN_WAYLAND_NO_PERMISSION_CHECKS opens to
// any client), written as a PPM file. Exit status 0 once written.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// QImage's formats of 32 bits a pixel, 0xAARRGGBB in the machine's order.
constexpr uint32_t kRgb32 = 4;
constexpr uint32_t kArgb32 = 5;
constexpr uint32_t kArgb32Premultiplied = 6;
// The longest the image may take to arrive.
constexpr int kWaitMs = 10000;

struct Image {
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t stride = 0;
	uint32_t format = 0;
};

bool ReadResults(sd_bus_message* reply, Image* image)
{
	if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0)
		return false;
	while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
		const char* key = nullptr;
		if (sd_bus_message_read(reply, "s", &key) < 0)
			return false;
		uint32_t* field = nullptr;
		if (strcmp(key, "width") == 0)
			field = &image->width;
		else if (strcmp(key, "height") == 0)
			field = &image->height;
		else if (strcmp(key, "stride") == 0)
			field = &image->stride;
		else if (strcmp(key, "format") == 0)
			field = &image->format;
		if (field != nullptr) {
			if (sd_bus_message_read(reply, "v", "u", field) < 0)
				return false;
		} else if (sd_bus_message_skip(reply, "v") < 0) {
			return false;
		}
		sd_bus_message_exit_container(reply);
	}
	return sd_bus_message_exit_container(reply) >= 0;
}

// Everything the compositor writes into the pipe, until it closes it.
bool ReadAll(int fd, size_t wanted, std::vector<uint8_t>* bytes)
{
	bytes->resize(wanted);
	size_t got = 0;
	while (got < wanted) {
		pollfd readable = {fd, POLLIN, 0};
		if (poll(&readable, 1, kWaitMs) <= 0)
			return false;
		ssize_t count = read(fd, bytes->data() + got, wanted - got);
		if (count <= 0)
			return false;
		got += static_cast<size_t>(count);
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: lw-kwin-shot OUTPUT.ppm\n");
		return 2;
	}
	sd_bus* bus = nullptr;
	if (sd_bus_open_user(&bus) < 0) {
		fprintf(stderr, "lw-kwin-shot: no session bus\n");
		return 1;
	}
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0)
		return 1;
	sd_bus_message* call = nullptr;
	sd_bus_message_new_method_call(bus, &call, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
	    "org.kde.KWin.ScreenShot2", "CaptureActiveScreen");
	sd_bus_message_append(call, "a{sv}", 1, "native-resolution", "b", 1);
	sd_bus_message_append(call, "h", pipeFds[1]);
	sd_bus_error error = SD_BUS_ERROR_NULL;
	sd_bus_message* reply = nullptr;
	int status = 1;
	Image image;
	std::vector<uint8_t> bytes;
	if (sd_bus_call(bus, call, 20 * 1000000ULL, &error, &reply) < 0) {
		fprintf(stderr, "lw-kwin-shot: %s\n", error.message != nullptr ? error.message : "failed");
	} else if (!ReadResults(reply, &image) || image.width == 0 || image.height == 0 ||
	           image.stride < image.width * 4 ||
	           (image.format != kRgb32 && image.format != kArgb32 &&
	               image.format != kArgb32Premultiplied)) {
		fprintf(stderr, "lw-kwin-shot: an image of format %u that it cannot read\n", image.format);
	} else {
		// The compositor keeps its own copy of the pipe's end.
		close(pipeFds[1]);
		pipeFds[1] = -1;
		if (!ReadAll(pipeFds[0], static_cast<size_t>(image.stride) * image.height, &bytes)) {
			fprintf(stderr, "lw-kwin-shot: the image did not arrive whole\n");
		} else {
			FILE* out = fopen(argv[1], "wb");
			if (out != nullptr) {
				fprintf(out, "P6 %u %u 255\n", image.width, image.height);
				for (uint32_t y = 0; y < image.height; y++) {
					for (uint32_t x = 0; x < image.width; x++) {
						uint32_t pixel;
						memcpy(&pixel, &bytes[y * image.stride + x * 4], 4);
						const uint8_t rgb[3] = {static_cast<uint8_t>(pixel >> 16),
						    static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel)};
						fwrite(rgb, 1, 3, out);
					}
				}
				status = fclose(out) == 0 ? 0 : 1;
			}
		}
	}
	if (pipeFds[1] >= 0)
		close(pipeFds[1]);
	close(pipeFds[0]);
	sd_bus_error_free(&error);
	sd_bus_message_unref(reply);
	sd_bus_message_unref(call);
	sd_bus_unref(bus);
	return status;
}
