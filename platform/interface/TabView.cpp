/*
 * Draws a row of tabs above a container view and shows one page at a time, the others being hidden
 * children of that container. Each BTab holds a page and a back pointer to its tab view, set by
 * AddTab() and cleared by RemoveTab(), which decides whether a label change repaints. Clicks, keys
 * and SwitchTabsForKey() all end in Select(), which hides the old page, shows the new one and
 * keeps fSelection, fFocusTab and the tab's fSelected in step. The row's height fixes the
 * container's frame, so a change of font or height lays the container out again.
 */
#include <TabView.h>

#include <Window.h>

#include <algorithm>
#include <cmath>

#include "ControlLook.h"
#include <interface/TabViewPrivate.h>

using platform::ControlLook;

namespace {

// Tabs begin this far in from the left and are at least this wide.
constexpr float kTabOffset = 6.0f;
constexpr float kUsualTabWidth = 100.0f;
constexpr float kTabPadding = 20.0f;
// The frame around the container.
constexpr float kBorder = 3.0f;

float TabHeightFor(const BView* view)
{
	// Ascent 9.5, descent 2.5 and leading 1 add up to 13 and give a row 21 high.
	font_height height;
	view->GetFontHeight(&height);
	return std::ceil(height.ascent + height.descent + height.leading) + 8;
}

} // namespace

// #pragma mark - BTab

BTab::BTab(BView* contents) : fView(contents) {}

BTab::~BTab()
{
	// A page that sits in a tab view goes with the view tree.
	if (fView != nullptr && fView->Parent() == nullptr && fView->Window() == nullptr)
		delete fView;
}

const char* BTab::Label() const
{
	// An empty label falls back to the page's name, so a tab made by AddTab() without a BTab still
	// has a title.
	if (!fLabel.IsEmpty())
		return fLabel.String();
	return fView != nullptr ? fView->Name() : "";
}

void BTab::SetLabel(const char* label)
{
	fLabel = label;
	if (fOwner != nullptr)
		fOwner->Invalidate();
}

void BTab::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	if (fOwner != nullptr)
		fOwner->Invalidate();
}

void BTab::SetView(BView* contents)
{
	// Setting the same page again must stop here, or the page would be deleted below and then
	// stored.
	if (contents == fView)
		return;
	// Only a tab outside a tab view takes a new page.
	if (fOwner != nullptr)
		return;
	if (fView != nullptr && fView->Parent() == nullptr)
		delete fView;
	fView = contents;
}

// #pragma mark - BTabView

BTabView::BTabView(
    BRect frame, const char* name, button_width width, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_WILL_DRAW), fTabWidth(width)
{
	// The height comes first because _LayoutContainer() places the container below it.
	fTabHeight = TabHeightFor(this);
	fContainer = new BView(BRect(0, 0, 0, 0), "view container", B_FOLLOW_ALL, B_WILL_DRAW);
	_LayoutContainer();
	AddChild(fContainer);
}

BTabView::~BTabView()
{
	// This runs before BView's destructor deletes the container, so the comparison with fContainer
	// still works on live views.
	for (BTab* tab : fTabs) {
		tab->fOwner = nullptr;
		// The pages are children of the container and go with it.
		if (tab->fView != nullptr && tab->fView->Parent() == fContainer)
			tab->fView = nullptr;
		delete tab;
	}
}

void BTabView::_LayoutContainer()
{
	BRect bounds = Bounds();
	// With tabs 21 high and bounds of 200 by 100 the container spans (3, 24) to (197, 97). A view
	// too small for that gets a container of zero width and height at the same corner.
	BRect frame(kBorder, fTabHeight + kBorder, bounds.right - kBorder, bounds.bottom - kBorder);
	if (!frame.IsValid())
		frame = BRect(kBorder, fTabHeight + kBorder, kBorder, fTabHeight + kBorder);
	fContainer->MoveTo(frame.LeftTop());
	fContainer->ResizeTo(frame.Width(), frame.Height());
}

void BTabView::AttachedToWindow()
{
	_AdoptParentColors();
	BView::AttachedToWindow();
}

void BTabView::SetFont(const BFont* font, uint32 mask)
{
	BView::SetFont(font, mask);
	// The new font's height replaces one given earlier to SetTabHeight().
	fTabHeight = TabHeightFor(this);
	_LayoutContainer();
}

float BTabView::_TabWidth(int32 index) const
{
	// A label 50.4 wide needs 70.4 with its padding: 71 from the label, but 100 as usual. Except
	// for the widest-label case, `index` must be a valid tab.
	auto labelWidth = [this](const BTab* tab) { return StringWidth(tab->Label()) + kTabPadding; };
	switch (fTabWidth) {
		case B_WIDTH_FROM_WIDEST: {
			float widest = 0;
			for (const BTab* tab : fTabs)
				widest = std::max(widest, labelWidth(tab));
			return std::ceil(widest);
		}
		case B_WIDTH_FROM_LABEL:
			return std::ceil(labelWidth(fTabs[static_cast<size_t>(index)]));
		case B_WIDTH_AS_USUAL:
		default:
			return std::ceil(
			    std::max(kUsualTabWidth, labelWidth(fTabs[static_cast<size_t>(index)])));
	}
}

BRect BTabView::TabFrame(int32 index) const
{
	if (index < 0 || index >= CountTabs())
		return BRect();
	float left = kTabOffset;
	for (int32 i = 0; i < index; i++)
		left += _TabWidth(i);
	// Edges are inclusive, hence the 1: with two tabs 100 wide, the first covers 6 to 105 and the
	// second 106 to 205.
	return BRect(left, 0, left + _TabWidth(index) - 1, fTabHeight);
}

void BTabView::Draw(BRect)
{
	ControlLook& look = ControlLook::Current();
	// Grows the container's frame by 2 on each side, so the drawn frame stays 1 inside the view's
	// left, right and bottom edges.
	BRect frame = fContainer->Frame().InsetByCopy(-kBorder + 1, -kBorder + 1);
	look.DrawTabContainer(this, frame);
	for (int32 i = 0; i < CountTabs(); i++) {
		uint32 state =
		    ControlLook::StateBits({.enabled = fTabs[static_cast<size_t>(i)]->IsEnabled(),
		        .focused = IsFocus() && i == fFocusTab,
		        .activated = i == fSelection});
		look.DrawTab(this, TabFrame(i), fTabs[static_cast<size_t>(i)]->Label(), state);
	}
}

void BTabView::MouseDown(BPoint where)
{
	for (int32 i = 0; i < CountTabs(); i++) {
		if (TabFrame(i).Contains(where)) {
			Select(i);
			return;
		}
	}
}

namespace {

// The enabled tab `step` places on from `from` (-1 or 1; round the row when
// `wrap`), or -1 when there is none.
int32 EnabledTabFrom(const BTabView* tabs, int32 from, int32 step, bool wrap)
{
	// From a tab in the row, wrapping tries each other tab once and leaves `from` out. Without
	// wrapping, TabAt() answers null past either end and stops the search.
	int32 count = tabs->CountTabs();
	for (int32 i = 1; i < count; i++) {
		int32 index = from + step * i;
		// The remainder of a negative number is negative in C++, so count is added: from tab 0 of
		// 3 one step back gives -1, then 2.
		if (wrap)
			index = (index % count + count) % count;
		BTab* tab = tabs->TabAt(index);
		if (tab == nullptr)
			return -1;
		if (tab->IsEnabled())
			return index;
	}
	return -1;
}

} // namespace

// The arrows and Home and End select a tab at once, as the tab row of a
// dialog does: the focus and the page shown stay together.
void BTabView::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes != 1 || CountTabs() == 0)
		return;
	int32 index = -1;
	switch (bytes[0]) {
		case B_LEFT_ARROW:
			index = EnabledTabFrom(this, fFocusTab, -1, false);
			break;
		case B_RIGHT_ARROW:
			index = EnabledTabFrom(this, fFocusTab, 1, false);
			break;
		case B_HOME:
			index = EnabledTabFrom(this, -1, 1, false);
			break;
		case B_END:
			index = EnabledTabFrom(this, CountTabs(), -1, false);
			break;
		case B_SPACE:
		case B_ENTER:
			// SetFocusTab() can put the focus on a tab that is not selected; these keys then
			// select it.
			index = fFocusTab;
			break;
	}
	if (index >= 0)
		Select(index);
}

void BTabView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	Invalidate();
}

void BTabView::AddTab(BView* page, BTab* tab)
{
	if (page == nullptr || page->Parent() != nullptr)
		return;
	if (tab == nullptr)
		tab = new BTab(page);
	else if (tab->fOwner != nullptr)
		return;
	else
		tab->SetView(page);
	// Set only after SetView(), which refuses a tab that already has an owner.
	tab->fOwner = this;
	fTabs.push_back(tab);
	bool first = fSelection < 0;
	// Pages behind other tabs stay hidden until their tab is selected.
	if (!first)
		page->Hide();
	// The page is hidden before it joins the container, so it is already out of sight when its
	// attach hooks run.
	fContainer->AddChild(page);
	if (first)
		Select(0);
	Invalidate();
}

BTab* BTabView::RemoveTab(int32 index)
{
	if (index < 0 || index >= CountTabs())
		return nullptr;
	// The caller gets the tab and, through it, the page: once the page has left the container,
	// deleting the tab deletes the page too.
	BTab* tab = fTabs[static_cast<size_t>(index)];
	fTabs.erase(fTabs.begin() + index);
	tab->fOwner = nullptr;
	bool wasSelected = tab->fSelected;
	tab->fSelected = false;
	if (BView* page = tab->fView) {
		fContainer->RemoveChild(page);
		// Undoes the one Hide() that an unselected page carries, so that it does not stay hidden
		// in its next parent.
		if (!wasSelected)
			page->Show();
	}
	if (wasSelected) {
		// Cleared first because Select() ignores the current index: after tab 1 of 3 goes, the tab
		// now at 1 must still be selected, and no old page is left to hide.
		fSelection = -1;
		if (CountTabs() > 0)
			Select(std::min(index, CountTabs() - 1));
	} else if (fSelection > index) {
		// The selected tab moved down one place: with tab 2 selected, removing tab 0 makes it tab
		// 1.
		fSelection--;
	}
	fFocusTab = std::min(fFocusTab, std::max(CountTabs() - 1, 0));
	Invalidate();
	return tab;
}

BTab* BTabView::TabAt(int32 index) const
{
	if (index < 0 || index >= CountTabs())
		return nullptr;
	return fTabs[static_cast<size_t>(index)];
}

BView* BTabView::ViewForTab(int32 index) const
{
	BTab* tab = TabAt(index);
	return tab != nullptr ? tab->View() : nullptr;
}

void BTabView::Select(int32 index)
{
	BTab* tab = TabAt(index);
	if (tab == nullptr || !tab->IsEnabled() || index == fSelection)
		return;
	// Hide() and Show() count, so each page must get exactly one Hide() when it loses the
	// selection and one Show() when it gains it.
	if (BTab* old = TabAt(fSelection)) {
		old->fSelected = false;
		if (old->fView != nullptr)
			old->fView->Hide();
	}
	tab->fSelected = true;
	fSelection = index;
	fFocusTab = index;
	if (tab->fView != nullptr)
		tab->fView->Show();
	Invalidate();
}

void BTabView::SetFocusTab(int32 index, bool focus)
{
	if (index < 0 || index >= CountTabs())
		return;
	// Moves only the focus mark; the selected page stays as it is.
	if (focus)
		fFocusTab = index;
	Invalidate();
}

void BTabView::SetTabWidth(button_width width)
{
	fTabWidth = width;
	Invalidate();
}

void BTabView::SetTabHeight(float height)
{
	// NaN needs its own test, since comparing it with 1 is false.
	if (std::isnan(height) || height < 1)
		return;
	fTabHeight = std::round(height);
	_LayoutContainer();
	Invalidate();
}

// #pragma mark - switching from anywhere in the window

namespace {

BTabView* FirstTabView(BView* view)
{
	// Searches depth first, the view itself before its children; `view` must not be null.
	if (auto* tabs = dynamic_cast<BTabView*>(view))
		return tabs;
	for (int32 i = 0; i < view->CountChildren(); i++) {
		if (BTabView* tabs = FirstTabView(view->ChildAt(i)))
			return tabs;
	}
	return nullptr;
}

} // namespace

bool platform::SwitchTabsForKey(BView* top, BView* focus, char key, uint32 modifiers)
{
	if ((modifiers & B_CONTROL_KEY) == 0 || top == nullptr)
		return false;
	int32 step = 0;
	if (key == B_TAB)
		step = (modifiers & B_SHIFT_KEY) != 0 ? -1 : 1;
	else if (key == B_PAGE_DOWN)
		step = 1;
	else if (key == B_PAGE_UP)
		step = -1;
	if (step == 0)
		return false;
	BTabView* tabs = nullptr;
	// The nearest tab view around the focus wins, so nested tab views switch the innermost one.
	for (BView* view = focus; view != nullptr && tabs == nullptr; view = view->Parent())
		tabs = dynamic_cast<BTabView*>(view);
	if (tabs == nullptr)
		tabs = FirstTabView(top);
	if (tabs == nullptr || tabs->IsHidden(top))
		return false;
	int32 index = EnabledTabFrom(tabs, tabs->Selection(), step, true);
	if (index >= 0)
		tabs->Select(index);
	// A focus that was on the page now hidden moves to the tab row, whence
	// the keys go on.
	if (tabs->Window() != nullptr && tabs->Window()->CurrentFocus() == nullptr)
		tabs->MakeFocus(true);
	// The key counts as handled even when no other tab is enabled and the selection stays.
	return true;
}
