// The window a pop-up menu shows in: rows drawn from a copy of the menu's
// items, so that the menu itself may change or go while the window is open.
#pragma once

#include <memory>
#include <vector>

#include <Message.h>
#include <Messenger.h>
#include <String.h>
#include <Window.h>

#include <interface/MenuPresenter.h>

class BMenuItem;
class BPopUpMenu;

namespace platform {

class IdleWait;

class MenuWindow : public BWindow {
public:
	// An item as a presenter would be shown it, and where it lies.
	struct Row : PresentedMenuItem {
		BRect frame;
	};

	struct Options {
		bool deliversMessage = false;
		bool openAnyway = false;
		// Released with the index chosen (-1: none) once the window is gone.
		std::shared_ptr<IdleWait> wait;
		// Deleted once the window is gone (an auto-destructing menu).
		BPopUpMenu* destroyMenu = nullptr;
	};

	MenuWindow(const char* title, BPoint where, std::vector<Row> rows, Options options);
	~MenuWindow() override;

	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void WindowActivated(bool active) override;

	const std::vector<Row>& Rows() const { return fRows; }
	int32 RowAt(BPoint point) const;
	void Choose(int32 index);
	void Close();
	int32 Selected() const { return fSelected; }
	void Select(int32 index);
	bool OpenAnyway() const { return fOptions.openAnyway; }
	// Where the pointer was when the menu opened, in window coordinates
	// (the display may have moved the window since it was made).
	BPoint OpenedAt() const { return ConvertFromScreen(fOpenedAt); }

private:
	std::vector<Row> fRows;
	Options fOptions;
	int32 fChosen = -1;
	int32 fSelected = -1;
	bool fClosing = false;
	// On screen.
	BPoint fOpenedAt;
};

} // namespace platform
