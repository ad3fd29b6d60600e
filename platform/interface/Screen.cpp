/*
 * Answers the frame of the main screen in units, and a default BRect for any other id.
 */
#include <Screen.h>

#include <interface/Backend.h>
#include <interface/DisplayScale.h>

const screen_id B_MAIN_SCREEN_ID = {0};

BScreen::BScreen(screen_id id) : fID(id), fValid(id.id == B_MAIN_SCREEN_ID.id) {}

BScreen::BScreen(BWindow*) : fID(B_MAIN_SCREEN_ID), fValid(true) {}

BRect BScreen::Frame() const
{
	return fValid ? platform::ScreenFrameInUnits() : BRect();
}
