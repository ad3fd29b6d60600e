/*
 * Puts the Backend interface on top of one X connection and settles how a process comes by that
 * backend. RegisterX11Backend leaves connecting to MakeProcessBackend, while OpenDisplayBackend
 * connects at once and parks the result in sOpened for TakeOpenedBackend. UseDisplayBackend
 * decides from the environment whether X11 is wanted, without trying the display.
 */
#include <platform/X11.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <interface/Backend.h>

#include "X11Clipboard.h"
#include "X11Connection.h"
#include "X11Window.h"

namespace platform {

namespace {

class X11Backend : public Backend {
public:
	explicit X11Backend(std::unique_ptr<x11::Connection> connection)
	    : fConnection(std::move(connection))
	{
	}

	const char* Name() const override { return "x11"; }

	std::unique_ptr<NativeWindow> CreateWindow(const NativeWindowSpec& spec) override
	{
		return std::make_unique<x11::X11NativeWindow>(*fConnection, spec);
	}

	BRect ScreenFrame() const override { return fConnection->ScreenFrame(); }
	int32 ScaleFactor() const override { return fConnection->ScaleFactor(); }

	bool PointerPosition(BPoint* where) override
	{
		xcb_connection_t* c = fConnection->Xcb();
		// Waits for a round trip to the server; the reply is null on failure and otherwise ours to
		// free.
		xcb_query_pointer_reply_t* reply =
		    xcb_query_pointer_reply(c, xcb_query_pointer(c, fConnection->Root()), nullptr);
		if (reply == nullptr)
			return false;
		// False when the pointer is on another screen of the display; the position is written even
		// then.
		bool onScreen = reply->same_screen != 0;
		*where = BPoint(reply->root_x, reply->root_y);
		free(reply);
		return onScreen;
	}

	void SetClipboardText(ClipboardKind which, const BString& text) override
	{
		fConnection->GetClipboard()->Set(Which(which), text.String());
	}

	bool GetClipboardText(ClipboardKind which, BString* text) override
	{
		std::string read;
		if (!fConnection->GetClipboard()->Get(Which(which), &read))
			return false;
		// Going through a C string ends the text at its first NUL byte. When the read above fails,
		// the caller's text is left as it was.
		text->SetTo(read.c_str());
		return true;
	}

private:
	static x11::Clipboard::Which Which(ClipboardKind kind)
	{
		return kind == ClipboardKind::kPrimary ? x11::Clipboard::kPrimary
		                                       : x11::Clipboard::kClipboard;
	}

	std::unique_ptr<x11::Connection> fConnection;
};

std::unique_ptr<Backend> MakeProcessBackend()
{
	std::unique_ptr<Backend> backend = CreateX11Backend(nullptr);
	if (backend)
		return backend;
	// Windows still work, off screen; say why nothing shows.
	const char* display = getenv("DISPLAY");
	fprintf(stderr, "bplatform: cannot open the X display \"%s\"; windows stay off screen\n",
	    display != nullptr ? display : "");
	return CreateHeadlessBackend();
}

// The backend opened ahead of its first use, handed over at that use.
std::unique_ptr<Backend> sOpened;

std::unique_ptr<Backend> TakeOpenedBackend()
{
	// Moving leaves sOpened null, so a second call gets nothing unless OpenDisplayBackend has
	// succeeded again in between.
	return std::move(sOpened);
}

} // namespace

bool CanOpenDisplay(const char* display)
{
	int screen = 0;
	xcb_connection_t* connection = xcb_connect(display, &screen);
	// xcb_connect reports failure through an error state on the object it returns, and such a
	// connection still has to be disconnected.
	bool usable = connection != nullptr && xcb_connection_has_error(connection) == 0;
	if (connection != nullptr)
		xcb_disconnect(connection);
	return usable;
}

bool OpenDisplayBackend(EventLoop* loop)
{
	std::unique_ptr<x11::Connection> connection = x11::Connection::Open(nullptr, loop);
	sOpened = connection ? std::make_unique<X11Backend>(std::move(connection)) : nullptr;
	if (!sOpened)
		return false;
	// Reached only once the connection is open: a failure changes neither the registered backend
	// nor the environment. The setenv below replaces a choice made earlier.
	RegisterBackend("x11", &TakeOpenedBackend);
	setenv("BPLATFORM_BACKEND", "x11", 1);
	return true;
}

std::unique_ptr<Backend> CreateX11Backend(const char* display)
{
	std::unique_ptr<x11::Connection> connection = x11::Connection::Open(display);
	if (!connection)
		return nullptr;
	return std::make_unique<X11Backend>(std::move(connection));
}

void RegisterX11Backend()
{
	RegisterBackend("x11", &MakeProcessBackend);
}

bool UseDisplayBackend()
{
	RegisterX11Backend();
	const char* wanted = getenv("BPLATFORM_BACKEND");
	// A backend named beforehand is respected: any name but x11 gives false, although x11 has been
	// registered by then.
	if (wanted != nullptr && wanted[0] != '\0')
		return strcmp(wanted, "x11") == 0;
	const char* display = getenv("DISPLAY");
	if (display == nullptr || display[0] == '\0')
		return false;
	// The choice is read when the first window is made; it also passes on
	// to programs this one starts (the tray host), which want the same.
	setenv("BPLATFORM_BACKEND", "x11", 0);
	return true;
}

} // namespace platform
