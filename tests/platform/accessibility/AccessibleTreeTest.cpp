// The trees windows make for assistive technology, and the actions a client
// asks of them, on the headless backend: what the trees say of tabs, check
// boxes and text, of a pop-up menu as its highlight moves and of a tray
// icon, that a click asked for lands only on an object that shows, and
// that no tree is made once nobody listens.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CheckBox.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <TabView.h>
#include <TextControl.h>
#include <Window.h>

#include <interface/WindowPrivate.h>

#include "AccessibleTree.h"
#include "InterfaceTestSupport.h"

namespace accessibility = platform::accessibility;

namespace {

class Recorder : public accessibility::Listener {
public:
	void TreeChanged(std::shared_ptr<const accessibility::WindowTree> tree) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fTrees.push_back(std::move(tree));
	}
	void WindowGone(int32 window) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fGone.push_back(window);
	}
	size_t Count() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fTrees.size();
	}
	std::shared_ptr<const accessibility::WindowTree> Newest() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fTrees.empty() ? nullptr : fTrees.back();
	}
	// The newest tree of the window of that name.
	std::shared_ptr<const accessibility::WindowTree> Newest(const std::string& window) const
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (auto tree = fTrees.rbegin(); tree != fTrees.rend(); tree++) {
			if ((*tree)->nodes.front().name == window)
				return *tree;
		}
		return nullptr;
	}
	std::vector<int32> Gone() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fGone;
	}

private:
	mutable std::mutex fLock;
	std::vector<std::shared_ptr<const accessibility::WindowTree>> fTrees;
	std::vector<int32> fGone;
};

bool Has(const accessibility::Node& node, accessibility::State state)
{
	return (node.states & accessibility::StateBit(state)) != 0;
}

class AccessibleTreeTest : public testing::Test {
protected:
	void SetUp() override
	{
		accessibility::Listen(&fRecorder);
		fWindow = new BWindow(
		    BRect(50, 50, 450, 350), "Lullaway Settings", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		auto* tabs = new BTabView(fWindow->Bounds(), "tabs");
		for (const char* name : {"Micro Pause", "Rest Break"}) {
			auto* page = new BView(fWindow->Bounds(), name, B_FOLLOW_NONE, B_WILL_DRAW);
			fBoxes.push_back(new BCheckBox(
			    BRect(10, 10, 150, 30), "box", "Block User Input", new BMessage('blck')));
			page->AddChild(fBoxes.back());
			tabs->AddTab(page);
		}
		fField = new BTextControl(BRect(10, 40, 200, 60), "field", "Pause Every", "10", nullptr);
		tabs->TabAt(0)->View()->AddChild(fField);
		fWindow->AddChild(tabs);
		fRef = test::ShowAndSettle(fWindow);
	}

	void TearDown() override
	{
		accessibility::Listen(nullptr);
		EXPECT_TRUE(test::CloseWindow(fRef));
	}

	// The newest tree's objects of a role and name.
	std::vector<accessibility::Node> Find(uint32 role, const std::string& name) const
	{
		std::vector<accessibility::Node> found;
		auto tree = fRecorder.Newest();
		if (tree == nullptr)
			return found;
		for (const accessibility::Node& node : tree->nodes) {
			if (node.role == role && node.name == name)
				found.push_back(node);
		}
		return found;
	}

	bool Do(const accessibility::Node& node)
	{
		bool asked = accessibility::DoAction(*fRecorder.Newest(), node);
		return platform::WaitForIdle() && asked;
	}

	int32 ValueOf(BCheckBox* box)
	{
		fWindow->Lock();
		int32 value = box->Value();
		fWindow->Unlock();
		return value;
	}

	// The newest tree of a window, by its name, as role, name and whether
	// the object has a state, one line each.
	std::vector<std::string> Describe(const std::string& window, accessibility::State state) const
	{
		std::vector<std::string> lines;
		auto tree = fRecorder.Newest(window);
		if (tree == nullptr)
			return lines;
		for (const accessibility::Node& node : tree->nodes) {
			lines.push_back(
			    std::to_string(node.role) + " " + node.name + (Has(node, state) ? " +" : ""));
		}
		return lines;
	}

	Recorder fRecorder;
	BWindow* fWindow = nullptr;
	std::vector<BCheckBox*> fBoxes;
	BTextControl* fField = nullptr;
	platform::headless::WindowRef fRef;
};

} // namespace

TEST_F(AccessibleTreeTest, TheTreeTellsTabsCheckBoxesAndTextInViewOrder)
{
	auto tree = fRecorder.Newest();
	ASSERT_NE(tree, nullptr);
	const accessibility::Node& window = tree->nodes.front();
	EXPECT_EQ(window.role, accessibility::kRoleFrame);
	EXPECT_EQ(window.name, "Lullaway Settings");
	EXPECT_EQ(window.extents, BRect(50, 50, 450, 350));
	EXPECT_TRUE(Has(window, accessibility::kStateShowing));

	std::vector<accessibility::Node> first = Find(accessibility::kRolePageTab, "Micro Pause");
	std::vector<accessibility::Node> second = Find(accessibility::kRolePageTab, "Rest Break");
	ASSERT_EQ(first.size(), 1u);
	ASSERT_EQ(second.size(), 1u);
	EXPECT_TRUE(Has(first[0], accessibility::kStateSelected));
	EXPECT_FALSE(Has(second[0], accessibility::kStateSelected));
	// The tabs are the tab list's children, in order.
	std::vector<accessibility::Node> lists = Find(accessibility::kRolePageTabList, "");
	ASSERT_EQ(lists.size(), 1u);
	EXPECT_EQ(lists[0].children, (std::vector<uint32>{first[0].id, second[0].id}));

	std::vector<accessibility::Node> boxes = Find(accessibility::kRoleCheckBox, "Block User Input");
	ASSERT_EQ(boxes.size(), 2u);
	EXPECT_TRUE(Has(boxes[0], accessibility::kStateShowing));
	EXPECT_FALSE(Has(boxes[1], accessibility::kStateShowing));
	EXPECT_FALSE(Has(boxes[0], accessibility::kStateChecked));
	EXPECT_EQ(boxes[0].action, accessibility::ActionKind::kClickAt);

	// Activated, the window says so.
	EXPECT_FALSE(Has(window, accessibility::kStateActive));
	fWindow->Activate(true);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(Has(fRecorder.Newest()->nodes.front(), accessibility::kStateActive));

	std::vector<accessibility::Node> fields = Find(accessibility::kRoleText, "Pause Every");
	ASSERT_EQ(fields.size(), 1u);
	EXPECT_TRUE(fields[0].hasText);
	EXPECT_TRUE(fields[0].editable);
	EXPECT_EQ(fields[0].text, "10");
}

// A click lands where a person's would: on the box that shows it ticks, on
// the one behind the other tab it does nothing (not even to whatever lies
// at its place), until its tab is chosen.
TEST_F(AccessibleTreeTest, AClickReachesOnlyWhatShows)
{
	std::vector<accessibility::Node> boxes = Find(accessibility::kRoleCheckBox, "Block User Input");
	ASSERT_EQ(boxes.size(), 2u);
	EXPECT_TRUE(Do(boxes[1]));
	EXPECT_EQ(ValueOf(fBoxes[1]), B_CONTROL_OFF) << "a hidden box was clicked";
	EXPECT_EQ(ValueOf(fBoxes[0]), B_CONTROL_OFF) << "the box in its place was clicked";

	EXPECT_TRUE(Do(boxes[0]));
	EXPECT_EQ(ValueOf(fBoxes[0]), B_CONTROL_ON);
	EXPECT_TRUE(Has(
	    Find(accessibility::kRoleCheckBox, "Block User Input")[0], accessibility::kStateChecked));

	EXPECT_TRUE(Do(Find(accessibility::kRolePageTab, "Rest Break")[0]));
	EXPECT_TRUE(
	    Has(Find(accessibility::kRolePageTab, "Rest Break")[0], accessibility::kStateSelected));
	boxes = Find(accessibility::kRoleCheckBox, "Block User Input");
	ASSERT_EQ(boxes.size(), 2u);
	EXPECT_TRUE(Has(boxes[1], accessibility::kStateShowing));
	EXPECT_TRUE(Do(boxes[1]));
	EXPECT_EQ(ValueOf(fBoxes[1]), B_CONTROL_ON);
}

// A new text is typed into the field as a person types it.
TEST_F(AccessibleTreeTest, ANewTextIsTypedOverTheOld)
{
	std::vector<accessibility::Node> fields = Find(accessibility::kRoleText, "Pause Every");
	ASSERT_EQ(fields.size(), 1u);
	EXPECT_TRUE(accessibility::SetText(*fRecorder.Newest(), fields[0], "7"));
	ASSERT_TRUE(platform::WaitForIdle());
	fields = Find(accessibility::kRoleText, "Pause Every");
	ASSERT_EQ(fields.size(), 1u);
	EXPECT_EQ(fields[0].text, "7");
	EXPECT_TRUE(Has(fields[0], accessibility::kStateFocused));
}

// Once nobody listens, windows make no tree, whatever changes.
TEST_F(AccessibleTreeTest, NoTreeIsMadeOnceNobodyListens)
{
	std::vector<accessibility::Node> boxes = Find(accessibility::kRoleCheckBox, "Block User Input");
	ASSERT_EQ(boxes.size(), 2u);
	accessibility::Listen(nullptr);
	size_t before = fRecorder.Count();
	EXPECT_TRUE(Do(boxes[0]));
	EXPECT_EQ(ValueOf(fBoxes[0]), B_CONTROL_ON);
	EXPECT_EQ(fRecorder.Count(), before);
	EXPECT_TRUE(test::CloseWindow(fRef));
	EXPECT_TRUE(fRecorder.Gone().empty());
}

// A pop-up menu is a window holding a menu of its items (the separator is
// none), the window active and the menu focused while it is open; the row
// highlighted by the keys or the pointer is the focused and selected item,
// and only that one. A disabled item is neither enabled nor sensitive.
TEST_F(AccessibleTreeTest, AMenusHighlightedItemIsFocusedAndSelected)
{
	BPopUpMenu menu("Pop", false, false);
	menu.AddItem(new BMenuItem("Settings...", new BMessage('sett')));
	menu.AddSeparatorItem();
	auto* about = new BMenuItem("About", new BMessage('abou'));
	about->SetEnabled(false);
	menu.AddItem(about);
	menu.AddItem(new BMenuItem("Quit...", new BMessage('quit')));
	menu.SetTargetForItems(fWindow);
	menu.Go(BPoint(10, 10), true, false, true);
	platform::headless::WindowRef window = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	using accessibility::kStateFocused;
	const std::string w = std::to_string(accessibility::kRoleWindow) + " Pop";
	const std::string m = std::to_string(accessibility::kRoleMenu) + " ";
	const std::string i = std::to_string(accessibility::kRoleMenuItem) + " ";
	EXPECT_EQ(Describe("Pop", accessibility::kStateActive),
	    (std::vector<std::string>{w + " +", m, i + "Settings...", i + "About", i + "Quit..."}));
	EXPECT_EQ(Describe("Pop", kStateFocused),
	    (std::vector<std::string>{w, m + " +", i + "Settings...", i + "About", i + "Quit..."}));
	EXPECT_EQ(Describe("Pop", accessibility::kStateSensitive),
	    (std::vector<std::string>{
	        w + " +", m + " +", i + "Settings... +", i + "About", i + "Quit... +"}));

	struct Step {
		const char* what;
		char key; // else the pointer moves onto the row of `row`
		const char* row;
		const char* highlighted;
	};
	const Step steps[] = {{"Down", B_DOWN_ARROW, nullptr, "Settings..."},
	    {"Down past the separator and the disabled item", B_DOWN_ARROW, nullptr, "Quit..."},
	    {"Down round to the top", B_DOWN_ARROW, nullptr, "Settings..."},
	    {"Up round to the bottom", B_UP_ARROW, nullptr, "Quit..."},
	    {"the pointer onto the first row", 0, "Settings...", "Settings..."}};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.what);
		if (step.key != 0) {
			ASSERT_EQ(window.Key(step.key), B_OK);
		} else {
			auto tree = fRecorder.Newest("Pop");
			ASSERT_NE(tree, nullptr);
			auto row = std::find_if(tree->nodes.begin(), tree->nodes.end(),
			    [&](const accessibility::Node& node) { return node.name == step.row; });
			ASSERT_NE(row, tree->nodes.end());
			BRect frame = window.Frame();
			BPoint at((row->extents.left + row->extents.right) / 2 - frame.left,
			    (row->extents.top + row->extents.bottom) / 2 - frame.top);
			ASSERT_EQ(window.MouseMoved(at), B_OK);
		}
		ASSERT_TRUE(platform::WaitForIdle());
		for (accessibility::State state : {kStateFocused, accessibility::kStateSelected}) {
			std::vector<std::string> expected = {w, m + (state == kStateFocused ? " +" : "")};
			for (const char* item : {"Settings...", "About", "Quit..."})
				expected.push_back(i + item + (item == std::string(step.highlighted) ? " +" : ""));
			EXPECT_EQ(Describe("Pop", state), expected);
		}
	}
	ASSERT_EQ(window.Key(B_ESCAPE), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(window));
}

namespace {

// A tray icon's view: records the buttons of each press.
class IconView : public BView {
public:
	IconView() : BView(BRect(0, 0, 15, 15), "icon", B_FOLLOW_NONE, B_WILL_DRAW) {}

	void MouseDown(BPoint) override
	{
		BPoint ignored;
		uint32 buttons = 0;
		GetMouse(&ignored, &buttons, true);
		std::lock_guard<std::mutex> lock(fLock);
		fPresses.push_back(buttons);
	}

	std::vector<uint32> Presses() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresses;
	}

private:
	mutable std::mutex fLock;
	std::vector<uint32> fPresses;
};

} // namespace

// A tray icon is a button named after the program that made its view,
// with "click" (the primary button's press) and "menu" (the secondary
// button's, which opens an icon's menu) as its actions, and no third.
TEST_F(AccessibleTreeTest, ATrayIconIsANamedButtonThatClicksAndOpensItsMenu)
{
	auto* tray = new BWindow(BRect(0, 0, 15, 15), "tray", B_NO_BORDER_WINDOW_LOOK,
	    B_FLOATING_ALL_WINDOW_FEEL, B_AVOID_FOCUS | B_WILL_ACCEPT_FIRST_CLICK);
	platform::WindowPrivate::SetRole(tray, platform::WindowRole::kStatusIcon, {});
	auto* icon = new IconView();
	tray->AddChild(icon);
	platform::headless::WindowRef ref = test::ShowAndSettle(tray);
	auto tree = fRecorder.Newest("tray");
	ASSERT_NE(tree, nullptr);
	ASSERT_EQ(tree->nodes.size(), 2u);
	const accessibility::Node& button = tree->nodes[1];
	EXPECT_EQ(button.role, accessibility::kRolePushButton);
	EXPECT_FALSE(button.name.empty());
	EXPECT_NE(button.name, "icon");
	EXPECT_TRUE(button.menuAction);

	EXPECT_TRUE(accessibility::DoAction(*tree, button, 0));
	EXPECT_TRUE(accessibility::DoAction(*tree, button, 1));
	EXPECT_FALSE(accessibility::DoAction(*tree, button, 2));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(
	    icon->Presses(), (std::vector<uint32>{B_PRIMARY_MOUSE_BUTTON, B_SECONDARY_MOUSE_BUTTON}));
	// An object without a menu has only its click.
	auto settings = fRecorder.Newest("Lullaway Settings");
	ASSERT_NE(settings, nullptr);
	auto box = std::find_if(settings->nodes.begin(), settings->nodes.end(),
	    [](const accessibility::Node& node) { return node.role == accessibility::kRoleCheckBox; });
	ASSERT_NE(box, settings->nodes.end());
	EXPECT_FALSE(box->menuAction);
	EXPECT_FALSE(accessibility::DoAction(*settings, *box, 1));
	EXPECT_TRUE(test::CloseWindow(ref));
}
