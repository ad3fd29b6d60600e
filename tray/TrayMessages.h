// Codes of the tray menu's commands, sent by its items to the tray view.
#pragma once

#include <SupportDefs.h>

enum : uint32 {
	MSG_OPEN_SETTINGS = 'LwOs',
	MSG_ABOUT = 'LWRA',
};
