// The installer: started as a program, it makes sure the tray item is in
// the tray host, then quits at once without showing a window.
#pragma once

#include <Application.h>

class LullawayApp : public BApplication {
public:
	LullawayApp();
	~LullawayApp() override;

	void ReadyToRun() override;
};
