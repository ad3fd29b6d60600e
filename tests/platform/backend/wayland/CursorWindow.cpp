// A window on the compositor and nothing else, for the cursor test, which
// reads what this program says to the compositor (WAYLAND_DEBUG=client).
//
//   lw-cursor-window TITLE
//
// The window stays until the program is ended, at most a minute.
#include <chrono>
#include <thread>

#include <View.h>
#include <Window.h>
#include <platform/Wayland.h>

int main(int argc, char** argv)
{
	if (argc != 2)
		return 2;
	platform::RegisterWaylandBackend();
	auto* window =
	    new BWindow(BRect(100, 100, 299, 299), argv[1], B_TITLED_WINDOW, B_NOT_RESIZABLE);
	auto* view = new BView(window->Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
	view->SetViewColor(200, 30, 40);
	window->AddChild(view);
	window->Show();
	std::this_thread::sleep_for(std::chrono::minutes(1));
	return 0;
}
