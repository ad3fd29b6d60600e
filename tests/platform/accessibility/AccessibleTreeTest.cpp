// The trees windows make for assistive technology, and the actions a client
// asks of them, on the headless backend: what the trees say of tabs, check
// boxes and text, of a pop-up menu as its highlight moves and of a tray
// icon, that a click asked for lands only on an object that shows, and
// that no tree is made once nobody listens.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StatusBar.h>
#include <StringView.h>
#include <TabView.h>
#include <TextControl.h>
#include <TextView.h>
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

// The ids a node's relation of a type leads to.
std::vector<uint32> Targets(const accessibility::Node& node, uint32 type)
{
	for (const accessibility::Relation& relation : node.relations) {
		if (relation.type == type)
			return relation.targets;
	}
	return {};
}

// A window of the test's views, shown, with its tree told to `recorder`.
class OwnWindow {
public:
	OwnWindow(
	    accessibility::Listener* recorder, BView* content, window_feel feel = B_NORMAL_WINDOW_FEEL)
	{
		accessibility::Listen(recorder);
		fWindow = new BWindow(BRect(50, 50, 450, 250), "Own", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		fWindow->SetFeel(feel);
		fWindow->AddChild(content);
		fRef = test::ShowAndSettle(fWindow);
	}
	~OwnWindow()
	{
		accessibility::Listen(nullptr);
		EXPECT_TRUE(test::CloseWindow(fRef));
	}

private:
	BWindow* fWindow;
	platform::headless::WindowRef fRef;
};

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

// Each field of a row is labelled by the label nearest to its left on the
// row, named after it and its place among the fields it labels when it has
// no label of its own, and described by the nearest string view to its
// right on the row; a row without either leaves its field as it was.
TEST(AccessibleTreeRowsTest, FieldsAreLabelledAndDescribedByTheirRow)
{
	auto* box = new BBox(BRect(10, 10, 390, 150), "time");
	box->SetLabel("Time");
	// A field that labels itself and two that follow it, then the summary.
	auto* hours = new BTextControl(BRect(10, 20, 130, 40), nullptr, "Pause Every", "0", nullptr);
	hours->SetDivider(80);
	box->AddChild(hours);
	box->AddChild(new BTextControl(BRect(135, 20, 175, 40), nullptr, nullptr, "10", nullptr));
	box->AddChild(new BTextControl(BRect(180, 20, 220, 40), nullptr, nullptr, "0", nullptr));
	box->AddChild(new BStringView(BRect(230, 20, 340, 40), "sum", "0h 10m 0s"));
	// A string view as the label, just above the first row's bottom edge
	// at its top: the rows do not overlap.
	box->AddChild(new BStringView(BRect(10, 40, 60, 70), "length", "Length"));
	box->AddChild(new BTextControl(BRect(65, 50, 105, 70), nullptr, nullptr, "2", nullptr));
	box->AddChild(new BStringView(BRect(230, 50, 340, 70), "sum2", "0h 2m 0s"));
	// Alone on its row.
	box->AddChild(new BTextControl(BRect(10, 90, 50, 110), nullptr, nullptr, "5", nullptr));
	Recorder recorder;
	OwnWindow window(&recorder, box);
	auto tree = recorder.Newest();
	ASSERT_NE(tree, nullptr);

	std::map<std::string, const accessibility::Node*> labels;
	std::vector<const accessibility::Node*> fields;
	for (const accessibility::Node& node : tree->nodes) {
		if (node.role == accessibility::kRoleLabel)
			labels[node.name] = &node;
		else if (node.role == accessibility::kRoleText)
			fields.push_back(&node);
	}
	ASSERT_EQ(fields.size(), 5u);
	for (const char* name : {"Pause Every", "0h 10m 0s", "Length", "0h 2m 0s"})
		ASSERT_EQ(labels.count(name), 1u) << name;
	const uint32 every = labels["Pause Every"]->id;
	const uint32 length = labels["Length"]->id;
	const uint32 first = labels["0h 10m 0s"]->id;
	const uint32 second = labels["0h 2m 0s"]->id;

	struct Expected {
		const char* name;
		uint32 label;
		const char* description;
		uint32 summary;
	};
	const Expected expected[] = {{"Pause Every", every, "0h 10m 0s", first},
	    {"Pause Every 2 of 3", every, "0h 10m 0s", first},
	    {"Pause Every 3 of 3", every, "0h 10m 0s", first}, {"Length", length, "0h 2m 0s", second},
	    {"", 0, "", 0}};
	for (size_t i = 0; i < fields.size(); i++) {
		SCOPED_TRACE(i);
		const accessibility::Node& field = *fields[i];
		EXPECT_EQ(field.name, expected[i].name);
		EXPECT_EQ(field.description, expected[i].description);
		std::vector<uint32> label, summary;
		if (expected[i].label != 0) {
			label.push_back(expected[i].label);
			summary.push_back(expected[i].summary);
		}
		EXPECT_EQ(Targets(field, accessibility::kRelationLabelledBy), label);
		EXPECT_EQ(Targets(field, accessibility::kRelationDescribedBy), summary);
	}
	// And back: what each label labels and each summary describes.
	const std::vector<uint32> row = {fields[0]->id, fields[1]->id, fields[2]->id};
	EXPECT_EQ(Targets(*labels["Pause Every"], accessibility::kRelationLabelFor), row);
	EXPECT_EQ(Targets(*labels["0h 10m 0s"], accessibility::kRelationDescriptionFor), row);
	EXPECT_EQ(Targets(*labels["Length"], accessibility::kRelationLabelFor),
	    std::vector<uint32>{fields[3]->id});
	EXPECT_TRUE(labels["Length"]->description.empty());
	EXPECT_TRUE(Targets(*labels["Length"], accessibility::kRelationDescriptionFor).empty());
	// The field's own label lies over its label part, left of the divider.
	EXPECT_EQ(labels["Pause Every"]->extents.right, fields[0]->extents.left + 79);
	// The box keeps its own name.
	auto named = std::find_if(tree->nodes.begin(), tree->nodes.end(),
	    [](const accessibility::Node& node) { return node.name == "Time"; });
	EXPECT_NE(named, tree->nodes.end());
}

// A window that tells and counts (a text, a progress bar, a button) reads
// as a dialog described by its text, modal or not; the bar's label is also
// its text, so that its changes are told as text. A window with more is a
// frame.
TEST(AccessibleTreeRowsTest, AWindowThatTellsAndCountsIsADialogDescribedByItsText)
{
	struct Case {
		bool more;
		window_feel feel;
	};
	for (const Case& test : {Case{false, B_FLOATING_ALL_WINDOW_FEEL},
	         Case{false, B_MODAL_ALL_WINDOW_FEEL}, Case{true, B_NORMAL_WINDOW_FEEL}}) {
		const bool more = test.more;
		SCOPED_TRACE(testing::Message() << more << " " << test.feel);
		auto* parent = new BView(BRect(0, 0, 400, 200), "parent", B_FOLLOW_NONE, B_WILL_DRAW);
		auto* text = new BTextView(
		    BRect(20, 10, 200, 100), "text", BRect(20, 10, 200, 100), B_FOLLOW_NONE, B_WILL_DRAW);
		text->SetText("Please relax.");
		text->MakeEditable(false);
		parent->AddChild(text);
		auto* bar = new BStatusBar(BRect(20, 110, 200, 140), "bar", nullptr, nullptr);
		bar->SetText("Time Remaining: 00:00:10");
		parent->AddChild(bar);
		parent->AddChild(new BButton(BRect(300, 160, 380, 190), "cancel", "Cancel", nullptr));
		if (more)
			parent->AddChild(new BCheckBox(BRect(20, 160, 150, 180), "box", "Again", nullptr));
		Recorder recorder;
		OwnWindow window(&recorder, parent, test.feel);
		auto tree = recorder.Newest();
		ASSERT_NE(tree, nullptr);
		const accessibility::Node& root = tree->nodes.front();
		if (more) {
			EXPECT_EQ(root.role, accessibility::kRoleFrame);
			EXPECT_TRUE(root.description.empty());
			continue;
		}
		EXPECT_EQ(root.role, accessibility::kRoleDialog);
		EXPECT_EQ(root.description, "Please relax.");
		auto described = std::find_if(tree->nodes.begin(), tree->nodes.end(),
		    [](const accessibility::Node& node) { return node.role == accessibility::kRoleText; });
		ASSERT_NE(described, tree->nodes.end());
		EXPECT_EQ(
		    Targets(root, accessibility::kRelationDescribedBy), std::vector<uint32>{described->id});
		EXPECT_EQ(Targets(*described, accessibility::kRelationDescriptionFor),
		    std::vector<uint32>{root.id});
		auto progress = std::find_if(
		    tree->nodes.begin(), tree->nodes.end(), [](const accessibility::Node& node) {
			    return node.role == accessibility::kRoleProgressBar;
		    });
		ASSERT_NE(progress, tree->nodes.end());
		EXPECT_TRUE(progress->hasText);
		EXPECT_FALSE(progress->editable);
		EXPECT_EQ(progress->text, "Time Remaining: 00:00:10");
	}
}
