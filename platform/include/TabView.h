// Pages behind tabs. Each tab has a label and a page view; the pages live in
// the container view below the row of tabs, and only the selected page is
// shown. A click on a tab selects it.
#pragma once

#include <vector>

#include <String.h>
#include <View.h>

class BTabView;

class BTab {
public:
	explicit BTab(BView* contents = nullptr);
	virtual ~BTab();
	BTab(const BTab&) = delete;
	BTab& operator=(const BTab&) = delete;

	// Without a label of its own, a tab shows its page view's name.
	const char* Label() const;
	virtual void SetLabel(const char* label);
	bool IsSelected() const { return fSelected; }
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }
	// The page; the tab owns it until the tab view takes it.
	virtual void SetView(BView* contents);
	BView* View() const { return fView; }

private:
	friend class BTabView;

	BString fLabel;
	BView* fView = nullptr;
	BTabView* fOwner = nullptr;
	bool fSelected = false;
	bool fEnabled = true;
};

class BTabView : public BView {
public:
	BTabView(BRect frame, const char* name, button_width width = B_WIDTH_AS_USUAL,
	    uint32 resizingMode = B_FOLLOW_ALL,
	    uint32 flags = B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS |
	                   B_NAVIGABLE);
	// Deletes the tabs and their pages.
	~BTabView() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;
	void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

	// Adds `page` behind a new tab (`tab`, or one labelled with the page's
	// name). The first tab added is selected.
	virtual void AddTab(BView* page, BTab* tab = nullptr);
	// Takes the tab out and gives it back with its page; null if none.
	virtual BTab* RemoveTab(int32 index);
	BTab* TabAt(int32 index) const;
	int32 CountTabs() const { return static_cast<int32>(fTabs.size()); }
	BView* ViewForTab(int32 index) const;
	// Shows the page of tab `index` and hides the others.
	virtual void Select(int32 index);
	int32 Selection() const { return fSelection; }
	virtual void SetFocusTab(int32 index, bool focus);
	int32 FocusTab() const { return fFocusTab; }

	// The tab's rectangle in the tab view's coordinates.
	virtual BRect TabFrame(int32 index) const;
	BView* ContainerView() const { return fContainer; }
	void SetTabWidth(button_width width);
	button_width TabWidth() const { return fTabWidth; }
	void SetTabHeight(float height);
	float TabHeight() const { return fTabHeight; }

private:
	float _TabWidth(int32 index) const;
	void _LayoutContainer();

	std::vector<BTab*> fTabs;
	BView* fContainer = nullptr;
	button_width fTabWidth = B_WIDTH_AS_USUAL;
	float fTabHeight = 0;
	int32 fSelection = -1;
	int32 fFocusTab = 0;
};
