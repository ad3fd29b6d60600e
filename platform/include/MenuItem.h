// An entry of a menu: a label and the message it sends when chosen. The
// item owns its message and belongs to the menu it was added to.
#pragma once

#include <Invoker.h>
#include <Rect.h>
#include <String.h>

class BMenu;

class BMenuItem : public BInvoker {
public:
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	~BMenuItem() override;

	virtual void SetLabel(const char* label);
	const char* Label() const { return fLabel.String(); }
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }
	virtual void SetMarked(bool marked);
	bool IsMarked() const { return fMarked; }
	char Shortcut(uint32* modifiers = nullptr) const;
	virtual void SetShortcut(char shortcut, uint32 modifiers);
	BMenu* Menu() const { return fMenu; }
	virtual bool IsSeparator() const { return false; }

	// Adds "when", "source" (the item) and "index" to the message sent.
	status_t Invoke(BMessage* message = nullptr) override;

private:
	friend class BMenu;

	BString fLabel;
	char fShortcut = 0;
	uint32 fModifiers = 0;
	bool fEnabled = true;
	bool fMarked = false;
	BMenu* fMenu = nullptr;
};

// A line between groups of items; it cannot be chosen.
class BSeparatorItem : public BMenuItem {
public:
	BSeparatorItem();
	~BSeparatorItem() override;

	void SetEnabled(bool enabled) override;
	bool IsSeparator() const override { return true; }
};
