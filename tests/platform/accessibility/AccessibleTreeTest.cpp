// The trees windows make for assistive technology, and the actions a client
// asks of them, on the headless backend: what the trees say of tabs, check
// boxes and text, that a click asked for lands only on an object that
// shows, and that no tree is made once nobody listens.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CheckBox.h>
#include <TabView.h>
#include <TextControl.h>
#include <Window.h>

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
