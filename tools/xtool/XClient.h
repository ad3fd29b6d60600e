// A second X client that looks at a display the way a window manager or a
// person would: which windows there are and where, who owns a selection,
// whether someone holds the pointer, what the screen shows. It also asks a
// window to close as a window manager would (WM_DELETE_WINDOW), which
// needs no window manager to run.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct WindowInfo {
	xcb_window_t id = XCB_NONE;
	std::string name;
	// Position on the screen (of the window's inside, without its border).
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
	bool viewable = false;
	xcb_window_t parent = XCB_NONE;

	int CenterX() const { return x + width / 2; }
	int CenterY() const { return y + height / 2; }
};

// Rows of 0xAARRGGBB.
struct Image {
	int width = 0;
	int height = 0;
	std::vector<uint32_t> pixels;

	uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class XClient {
public:
	// Null when the display does not answer.
	static std::unique_ptr<XClient> Connect(const std::string& display);
	~XClient();

	XClient(const XClient&) = delete;
	XClient& operator=(const XClient&) = delete;

	xcb_connection_t* Xcb() const { return fConnection; }
	xcb_window_t Root() const { return fRoot; }
	int ScreenWidth() const { return fWidth; }
	int ScreenHeight() const { return fHeight; }

	// Every window in the tree whose name (_NET_WM_NAME, else WM_NAME) is
	// exactly `name`, viewable ones first.
	std::vector<WindowInfo> FindByName(const std::string& name);
	// The first viewable window of that name.
	std::optional<WindowInfo> FindViewable(const std::string& name);
	std::optional<WindowInfo> Info(xcb_window_t window);
	// WM_CLASS as "instance/Class".
	std::string ClassOf(xcb_window_t window);
	// _NET_WM_PID, or 0.
	uint32_t PidOf(xcb_window_t window);
	// A property of 32-bit values (up to `max` of them), or of bytes, as it
	// stands; empty when the window lacks it.
	std::vector<uint32_t> Values32(
	    xcb_window_t window, const std::string& property, uint32_t max = 1 << 16);
	std::string Bytes(xcb_window_t window, xcb_atom_t property);

	xcb_atom_t Atom(const std::string& name);
	// The owner of a selection, or XCB_NONE.
	xcb_window_t SelectionOwner(const std::string& selection);

	// Whether another client holds the pointer (or the keyboard) grabbed:
	// asks for the grab itself and lets go at once if it got it.
	bool PointerGrabbedByOther();
	bool KeyboardGrabbedByOther();

	// What a window manager sends when the user closes a window.
	bool SendDeleteWindow(xcb_window_t window);

	// The screen's pixels (all of them, or a rectangle).
	std::optional<Image> Capture();
	std::optional<Image> Capture(int x, int y, int width, int height);
	// Writes the screen (or a rectangle of it) as a PNG file; false when
	// that fails.
	bool Screenshot(const std::string& path);
	bool Screenshot(const std::string& path, int x, int y, int width, int height);
	// Whether the window shows what it drew: more than `colours` colours
	// within its frame (a window that is mapped but not yet drawn shows one).
	bool ShowsDrawing(const WindowInfo& window, size_t colours = 3);

	// Paints the screen's background (0xRRGGBB), as a desktop would.
	void SetBackground(uint32_t rgb);

	// A round trip: everything sent before has been handled by the server.
	void Sync();

private:
	XClient(xcb_connection_t* connection, const xcb_screen_t* screen);
	void _Collect(xcb_window_t window, std::vector<xcb_window_t>* all);
	std::string _Name(xcb_window_t window);
	// Whether a grab we tried shows another client holding it; ours is let go.
	bool _HeldByOther(
	    uint8_t status, xcb_void_cookie_t (*ungrab)(xcb_connection_t*, xcb_timestamp_t));

	xcb_connection_t* fConnection;
	xcb_window_t fRoot;
	int fWidth;
	int fHeight;
	uint8_t fRootDepth;
};

// A window of a client of its own, for something that must not get a
// click: it counts the button presses the server delivers to it.
class CountingWindow {
public:
	// Null when the display does not answer.
	static std::unique_ptr<CountingWindow> Open(
	    const std::string& display, int x, int y, int width, int height);
	~CountingWindow();

	xcb_window_t Id() const { return fWindow; }
	// Whether the window is mapped and shows (it has seen its first Expose).
	bool Shown();
	// The presses delivered so far, after a round trip, so that everything
	// the server did before this call is counted.
	int Presses();

private:
	CountingWindow(xcb_connection_t* connection, xcb_window_t window);
	void _Drain();

	xcb_connection_t* fConnection;
	xcb_window_t fWindow;
	int fPresses = 0;
	bool fExposed = false;
};

} // namespace e2e
