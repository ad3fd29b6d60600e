// The program file's two entries: main() when it is started as a program,
// instantiate_deskbar_item() when the tray host loads it as an add-on.
#include <View.h>

#include "LWReplicant.h"
#include "LullawayApp.h"

int main(int, char**)
{
	LullawayApp* app = new LullawayApp;
	app->Run();
	delete app;
	return 0;
}

extern "C" __attribute__((visibility("default"))) BView* instantiate_deskbar_item()
{
	return new LWReplicant;
}
