/*
 * Runs the program's windows, screen measures and clipboard over one compositor connection, which
 * the backend owns and passes by reference to each window it makes. There are two ways to get the
 * backend. Registration alone stores a factory that connects when it is called. Opening first
 * connects at once with the caller's event loop and parks the finished backend in sOpened, from
 * where the registered factory moves it out.
 */
#include <platform/Wayland.h>

#include <cstdlib>

#include <interface/Backend.h>

#include "WaylandClipboard.h"
#include "WaylandConnection.h"
#include "WaylandWindow.h"

namespace platform {

namespace {

class WaylandBackend : public Backend {
public:
	explicit WaylandBackend(std::unique_ptr<wayland::Connection> connection)
	    : fConnection(std::move(connection))
	{
	}

	const char* Name() const override { return "wayland"; }

	std::unique_ptr<NativeWindow> CreateWindow(const NativeWindowSpec& spec) override
	{
		return std::make_unique<wayland::Window>(*fConnection, spec);
	}

	BRect ScreenFrame() const override { return fConnection->ScreenFrame(); }
	int32 ScaleFactor() const override { return fConnection->ScaleFactor(); }
	bool PlacesWindowsItself() const override { return true; }

	// The compositor's selections where it keeps them for us; else the
	// process's own, as the base backend keeps them.
	void SetClipboardText(ClipboardKind which, const BString& text) override
	{
		wayland::Clipboard* clipboard = fConnection->GetClipboard();
		if (clipboard != nullptr && clipboard->Handles(Which(which)))
			clipboard->Set(Which(which), text.String());
		else
			Backend::SetClipboardText(which, text);
	}

	bool GetClipboardText(ClipboardKind which, BString* text) override
	{
		wayland::Clipboard* clipboard = fConnection->GetClipboard();
		if (clipboard == nullptr || !clipboard->Handles(Which(which)))
			return Backend::GetClipboardText(which, text);
		// Read into a local string first, so the caller's text stays untouched when the clipboard
		// gives nothing.
		std::string read;
		if (!clipboard->Get(Which(which), &read))
			return false;
		text->SetTo(read.c_str());
		return true;
	}

private:
	static wayland::Clipboard::Which Which(ClipboardKind kind)
	{
		return kind == ClipboardKind::kPrimary ? wayland::Clipboard::kPrimary
		                                       : wayland::Clipboard::kClipboard;
	}

	std::unique_ptr<wayland::Connection> fConnection;
};

// The backend OpenWaylandBackend() made, until the process takes it.
std::unique_ptr<Backend> sOpened;

std::unique_ptr<Backend> TakeOpenedBackend()
{
	// The move empties sOpened, so the opened backend is handed out once and a further call
	// returns null.
	return std::move(sOpened);
}

std::unique_ptr<Backend> MakeProcessBackend()
{
	return CreateWaylandBackend(nullptr);
}

} // namespace

bool CanConnectCompositor(const char* name)
{
	wl_display* display = wl_display_connect(name);
	if (display == nullptr)
		return false;
	// A socket may accept a connection that nobody serves, so a round trip has to succeed too. The
	// display is disconnected whatever the answer.
	const bool answers = wl_display_roundtrip(display) >= 0;
	wl_display_disconnect(display);
	return answers;
}

bool OpenWaylandBackend(EventLoop* loop)
{
	std::unique_ptr<wayland::Connection> connection = wayland::Connection::Open(nullptr, loop);
	sOpened = connection ? std::make_unique<WaylandBackend>(std::move(connection)) : nullptr;
	// Checked before registering, so a failed attempt leaves the registered backends and the
	// environment as they were.
	if (!sOpened)
		return false;
	RegisterBackend("wayland", &TakeOpenedBackend);
	// The 1 replaces a value already set, so the choice of backend follows the connection just
	// opened.
	setenv("BPLATFORM_BACKEND", "wayland", 1);
	return true;
}

void RegisterWaylandBackend()
{
	RegisterBackend("wayland", &MakeProcessBackend);
}

std::unique_ptr<Backend> CreateWaylandBackend(const char* name)
{
	std::unique_ptr<wayland::Connection> connection = wayland::Connection::Open(name);
	if (!connection)
		return nullptr;
	return std::make_unique<WaylandBackend>(std::move(connection));
}

} // namespace platform
