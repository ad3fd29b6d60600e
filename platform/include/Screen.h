// The screen: its frame (the headless backend's is (0, 0, 1023, 767)
// unless a test sets another) and colour space.
#pragma once

#include <GraphicsDefs.h>
#include <Rect.h>

class BWindow;

struct screen_id {
	int32 id;
};

extern const screen_id B_MAIN_SCREEN_ID;

class BScreen {
public:
	explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);
	explicit BScreen(BWindow* window);

	bool IsValid() const { return fValid; }
	status_t SetToNext() { return B_ERROR; }
	screen_id ID() const { return fID; }
	BRect Frame() const;
	color_space ColorSpace() const { return B_RGB32; }

private:
	screen_id fID;
	bool fValid;
};
