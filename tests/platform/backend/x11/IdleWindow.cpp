// A process that shows one X window (and, with --tray, a tray icon) and then
// does nothing, for measuring what an idle window costs: CPU time, wake-ups
// and memory, read from /proc while it runs. Not a test; it never ends by
// itself.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <View.h>
#include <Window.h>
#include <platform/X11.h>

#include <interface/Backend.h>
#include <interface/WindowPrivate.h>

namespace {

class IconWindow : public BWindow {
public:
	IconWindow()
	    : BWindow(BRect(0, 0, 15, 15), "Idle Tray", B_NO_BORDER_WINDOW_LOOK,
	          B_FLOATING_ALL_WINDOW_FEEL, B_NOT_MOVABLE | B_NOT_RESIZABLE | B_AVOID_FOCUS)
	{
		platform::WindowPrivate::SetRole(this, platform::WindowRole::kStatusIcon, {});
		BView* icon = new BView(Bounds(), "icon", B_FOLLOW_ALL, B_WILL_DRAW);
		icon->SetViewColor(200, 30, 40);
		AddChild(icon);
	}
};

} // namespace

int main(int argc, char** argv)
{
	if (!platform::UseDisplayBackend()) {
		fprintf(stderr, "no X display\n");
		return 1;
	}
	BWindow* window = new BWindow(BRect(100, 100, 349, 299), "Idle Window", B_TITLED_WINDOW,
	    B_NOT_RESIZABLE | B_ASYNCHRONOUS_CONTROLS);
	BView* view = new BView(window->Bounds(), "parent", B_FOLLOW_ALL, B_WILL_DRAW);
	view->SetViewColor(216, 216, 216);
	window->AddChild(view);
	window->Show();
	if (argc > 1 && strcmp(argv[1], "--tray") == 0)
		(new IconWindow())->Show();
	printf("ready\n");
	fflush(stdout);
	for (;;)
		pause();
}
