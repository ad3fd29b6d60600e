// Views outside windows: archives, geometry and resizing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Message.h>
#include <TypeConstants.h>
#include <View.h>

// A view class of a program, archived through the platform. It lives in
// no namespace, as the program's classes do, so its archive names it plainly.
class ProgramView : public BView {
public:
	ProgramView() : BView(BRect(0, 0, 15, 15), "ProgramView", B_FOLLOW_NONE, B_WILL_DRAW) {}
	explicit ProgramView(BMessage* archive) : BView(archive) {}
	// Gives null when the archive does not name this class; otherwise the caller owns the new
	// view.
	static BArchivable* Instantiate(BMessage* archive)
	{
		if (!validate_instantiation(archive, "ProgramView"))
			return nullptr;
		return new ProgramView(archive);
	}
	status_t Archive(BMessage* archive, bool deep) const override
	{
		// The base class writes the view's own fields; the program's extra field then joins them
		// in the same message.
		BView::Archive(archive, deep);
		archive->AddString("add_on", "application/x-vnd.test");
		return B_OK;
	}
};

namespace {

// Collects the "class" strings in stored order by raising the index until the lookup fails. An
// archive without that field gives an empty list, so callers check for that before using back().
std::vector<std::string> Classes(const BMessage& archive)
{
	std::vector<std::string> names;
	const char* name = nullptr;
	for (int32 i = 0; archive.FindString("class", i, &name) == B_OK; i++)
		names.push_back(name);
	return names;
}

} // namespace

TEST(ViewArchive, CarriesClassNamesFrameNameFlagsAndColours)
{
	ProgramView view;
	view.SetViewColor(make_color(10, 20, 30));
	view.SetHighColor(make_color(1, 2, 3, 4));
	BMessage archive;
	ASSERT_EQ(view.Archive(&archive, true), B_OK);
	std::vector<std::string> classes = Classes(archive);
	ASSERT_FALSE(classes.empty());
	EXPECT_EQ(classes.back(), "ProgramView");
	// The archive names the base class too, which is why a plain BView can be built from it below.
	EXPECT_TRUE(validate_instantiation(&archive, "BView"));
	EXPECT_STREQ(archive.GetString("add_on", ""), "application/x-vnd.test");

	BView copy(&archive);
	EXPECT_EQ(copy.Frame(), BRect(0, 0, 15, 15));
	EXPECT_STREQ(copy.Name(), "ProgramView");
	EXPECT_EQ(copy.Flags(), B_WILL_DRAW);
	EXPECT_EQ(copy.ResizingMode(), B_FOLLOW_NONE);
	EXPECT_EQ(copy.ViewColor(), make_color(10, 20, 30));
	EXPECT_EQ(copy.HighColor(), make_color(1, 2, 3, 4));

	// The archive flattens and comes back whole.
	BMessage back;
	std::string flat = archive.Flatten();
	ASSERT_EQ(back.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())), B_OK);
	// Comparing whole lists also checks that the order of the class names survives flattening.
	EXPECT_EQ(Classes(back), classes);
}

TEST(ViewArchive, DeepArchivesRebuildTheChildren)
{
	// The parent lives on the stack but its children come from new, because a BView deletes its
	// children when it is destroyed.
	BView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_ALL, 0);
	parent.AddChild(new BView(BRect(1, 2, 3, 4), "first", B_FOLLOW_NONE, 0));
	parent.AddChild(new BView(BRect(5, 6, 7, 8), "second", B_FOLLOW_NONE, 0));
	BMessage deep;
	ASSERT_EQ(parent.Archive(&deep, true), B_OK);
	// Deleting the rebuilt parent also deletes its rebuilt children, so one owner is enough. The
	// cast below gives null for a failed instantiation as well as for a wrong type.
	std::unique_ptr<BArchivable> object(instantiate_object(&deep));
	BView* copy = dynamic_cast<BView*>(object.get());
	ASSERT_NE(copy, nullptr);
	ASSERT_EQ(copy->CountChildren(), 2);
	EXPECT_STREQ(copy->ChildAt(1)->Name(), "second");
	EXPECT_EQ(copy->ChildAt(1)->Frame(), BRect(5, 6, 7, 8));

	// The same parent archived with deep set to false leaves its children out.
	BMessage shallow;
	ASSERT_EQ(parent.Archive(&shallow, false), B_OK);
	BView flat(&shallow);
	EXPECT_EQ(flat.CountChildren(), 0);
}

TEST(ViewTree, ChildrenFollowTheirParentsSizeByResizingMode)
{
	// Edges are inclusive, so 0 to 99 is 100 wide and becomes 0 to 139. A child at 10 to 29 moves
	// to 50 to 69 when it follows the right edge, stretches to 10 to 69 when it follows both
	// sides, and moves by half the growth, to 30 to 49, when centred.
	struct Case {
		const char* name;
		uint32 mode;
		BRect after;
	};
	// A parent of 100 x 100 grows by 40 x 20.
	const Case cases[] = {
	    {"none", B_FOLLOW_NONE, BRect(10, 10, 29, 29)},
	    {"left top", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 29, 29)},
	    {"right bottom", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(50, 30, 69, 49)},
	    {"all", B_FOLLOW_ALL, BRect(10, 10, 69, 49)},
	    {"left right", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 69, 29)},
	    {"centre", B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(30, 20, 49, 39)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, 0);
		// Each case gets a fresh parent and child, so no resize builds on an earlier one.
		BView* child = new BView(BRect(10, 10, 29, 29), "child", c.mode, 0);
		parent.AddChild(child);
		parent.ResizeBy(40, 20);
		EXPECT_EQ(parent.Bounds(), BRect(0, 0, 139, 119));
		EXPECT_EQ(child->Frame(), c.after);
	}
}

TEST(ViewTree, TreeRulesAndDrawingState)
{
	BView root(BRect(0, 0, 50, 50), "root", B_FOLLOW_NONE, 0);
	BView* child = new BView(BRect(0, 0, 5, 5), "child", B_FOLLOW_NONE, 0);
	root.AddChild(child);
	// A view has one parent and is never its own ancestor.
	root.AddChild(child);
	EXPECT_EQ(root.CountChildren(), 1);
	// Accepting this would close a loop between the two views. The call must leave both of them as
	// they were.
	child->AddChild(&root);
	EXPECT_EQ(child->CountChildren(), 0);
	EXPECT_EQ(root.FindView("child"), child);
	EXPECT_EQ(root.Window(), nullptr);

	EXPECT_EQ(root.ViewColor(), make_color(255, 255, 255));
	EXPECT_EQ(root.HighColor(), make_color(0, 0, 0));
	EXPECT_EQ(root.DrawingMode(), B_OP_COPY);
	root.SetDrawingMode(B_OP_ALPHA);
	EXPECT_EQ(root.DrawingMode(), B_OP_ALPHA);
	EXPECT_EQ(static_cast<int>(B_OP_ALPHA), 10);
	root.MovePenTo(3, 4);
	EXPECT_EQ(root.PenLocation(), BPoint(3, 4));
	// Drawing outside a window changes nothing but the pen.
	root.StrokeLine(BPoint(9, 9));
	EXPECT_EQ(root.PenLocation(), BPoint(9, 9));
	root.DrawString("ab", BPoint(0, 20));
	// The pen ends on the baseline, at the start point plus the string's width.
	EXPECT_EQ(root.PenLocation(), BPoint(root.StringWidth("ab"), 20));
	BFont font;
	font.SetSize(20);
	// The mask limits the change to the size; the other attributes of the font passed in are not
	// applied.
	root.SetFont(&font, B_FONT_SIZE);
	BFont got;
	root.GetFont(&got);
	EXPECT_EQ(got.Size(), 20);
	font_height height;
	root.GetFontHeight(&height);
	EXPECT_GT(height.ascent, 0);
	root.SetViewColor(B_TRANSPARENT_COLOR);
	EXPECT_EQ(root.ViewColor(), B_TRANSPARENT_COLOR);
}

TEST(MessagePointers, FindableInTheProcessButNeverFlattened)
{
	BView view(BRect(0, 0, 1, 1), "v", B_FOLLOW_NONE, 0);
	BMessage message('ptrs');
	ASSERT_EQ(message.AddPointer("source", &view), B_OK);
	message.AddInt32("kept", 7);
	void* found = nullptr;
	ASSERT_EQ(message.FindPointer("source", &found), B_OK);
	EXPECT_EQ(found, &view);
	// A field of another type and a field that does not exist give different errors.
	EXPECT_EQ(message.FindPointer("kept", &found), B_BAD_TYPE);
	EXPECT_EQ(message.FindPointer("missing", &found), B_NAME_NOT_FOUND);
	// Copying a message within the process keeps its pointer fields; flattening is what drops
	// them.
	BMessage copy(message);
	ASSERT_EQ(copy.FindPointer("source", &found), B_OK);
	EXPECT_EQ(found, &view);

	// A pointer means nothing elsewhere: it is left out of the bytes...
	std::string flat = message.Flatten();
	// The announced size must leave the pointer field out as well, or it would not match the bytes
	// produced.
	EXPECT_EQ(message.FlattenedSize(), static_cast<ssize_t>(flat.size()));
	BMessage back;
	ASSERT_EQ(back.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())), B_OK);
	EXPECT_EQ(back.what, static_cast<uint32>('ptrs'));
	EXPECT_FALSE(back.HasField("source"));
	EXPECT_EQ(back.GetInt32("kept", 0), 7);

	// ... and bytes from outside that carry one do not bring it in. They are
	// built by hand: a message of one int32 field, then a pointer field.
	BMessage plain('ptrs');
	plain.AddInt32("kept", 7);
	std::string bytes = plain.Flatten();
	const char name[] = "source";
	std::string field;
	// The field starts with one byte for the name's length, 6 here, followed by the name without
	// its terminating zero.
	field.push_back(static_cast<char>(sizeof(name) - 1));
	field.append(name, sizeof(name) - 1);
	// Appends a 32-bit value with its lowest byte first: a pointer size of 8 becomes the bytes 8,
	// 0, 0, 0.
	auto put = [&field](uint32 value) {
		for (int i = 0; i < 4; i++)
			field.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
	};
	put(B_POINTER_TYPE);
	put(1);
	put(sizeof(void*));
	field.append(reinterpret_cast<const char*>(&found), sizeof(void*));
	bytes += field;
	// The plain message announced one field. Without the raised count the appended field would not
	// be announced, and the test would not show that it is dropped.
	bytes[8] = 2; // two fields
	BMessage fromOutside;
	// The message as a whole is accepted and its other field kept; the pointer field alone goes
	// missing.
	ASSERT_EQ(fromOutside.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
	EXPECT_EQ(fromOutside.GetInt32("kept", 0), 7);
	EXPECT_EQ(fromOutside.FindPointer("source", &found), B_NAME_NOT_FOUND);
}
