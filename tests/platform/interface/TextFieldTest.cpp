// A text field edited as a desktop user edits one: keys, clicks, drags and
// the clipboard in, the text and the selection out; every change still
// arrives as the control's modification message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Font.h>
#include <Region.h>
#include <TextControl.h>

#include <interface/TextControlPrivate.h>

#include "InterfaceTestSupport.h"

using platform::headless::WindowRef;
using test::Received;
using test::Record;
using test::RecordingWindow;

namespace {

constexpr uint32 kModified = 'Mod';
const BRect kFieldFrame(10, 10, 290, 30);
const BRect kOtherFrame(10, 40, 290, 60);
// Where the field's text begins: inside its bevel, outline and inset.
constexpr float kTextLeft = 10 + 3;

// One thing a person does.
struct Step {
	enum Kind {
		kKey,   // `key` with `modifiers`
		kType,  // `text`, one key a character
		kPress, // a press and release at character `at`, `clicks` and `buttons`
		kDrag,  // press at `at`, move to `to` and release there
	} kind;
	char key = 0;
	uint32 modifiers = 0;
	const char* text = "";
	int32 at = 0;
	int32 to = 0;
	int32 clicks = 1;
	uint32 buttons = B_PRIMARY_MOUSE_BUTTON;
};

Step Key(char key, uint32 modifiers = 0)
{
	return Step{Step::kKey, key, modifiers};
}
Step Ctrl(char key)
{
	return Key(key, B_CONTROL_KEY);
}
Step Shift(char key)
{
	return Key(key, B_SHIFT_KEY);
}
Step Type(const char* text)
{
	Step step{Step::kType};
	step.text = text;
	return step;
}
Step Press(int32 at, int32 clicks = 1, uint32 buttons = B_PRIMARY_MOUSE_BUTTON, uint32 mods = 0)
{
	Step step{Step::kPress};
	step.at = at;
	step.clicks = clicks;
	step.buttons = buttons;
	step.modifiers = mods;
	return step;
}
Step Drag(int32 from, int32 to)
{
	Step step{Step::kDrag};
	step.at = from;
	step.to = to;
	return step;
}

class TextFieldTest : public testing::Test {
protected:
	void SetUp() override
	{
		fWindow = new RecordingWindow("Fields", &fRecord);
		fField = new BTextControl(kFieldFrame, "field", nullptr, "", nullptr);
		fField->SetModificationMessage(new BMessage(kModified));
		fOther = new BTextControl(kOtherFrame, "other", nullptr, "", nullptr);
		fWindow->AddChild(fOther);
		fWindow->AddChild(fField);
		fRef = test::ShowAndSettle(fWindow);
	}
	void TearDown() override { EXPECT_TRUE(test::CloseWindow(fRef)); }

	// The window point over the boundary before character `offset` of the
	// field's text as it stands (not scrolled).
	BPoint At(int32 offset)
	{
		fWindow->Lock();
		float x = kTextLeft + fField->StringWidth(fField->Text(), offset);
		fWindow->Unlock();
		return BPoint(x, (kFieldFrame.top + kFieldFrame.bottom) / 2);
	}

	void Do(const Step& step)
	{
		switch (step.kind) {
			case Step::kKey:
				ASSERT_EQ(fRef.Key(step.key, step.modifiers), B_OK);
				break;
			case Step::kType:
				ASSERT_EQ(fRef.Type(step.text), B_OK);
				break;
			case Step::kPress: {
				BPoint where = At(step.at);
				ASSERT_EQ(fRef.MouseDown(where, step.buttons, step.clicks, step.modifiers), B_OK);
				ASSERT_EQ(fRef.MouseUp(where), B_OK);
				break;
			}
			case Step::kDrag: {
				BPoint from = At(step.at);
				BPoint to = At(step.to);
				ASSERT_EQ(fRef.MouseDown(from), B_OK);
				ASSERT_EQ(
				    fRef.MouseMoved(BPoint((from.x + to.x) / 2, from.y), B_PRIMARY_MOUSE_BUTTON),
				    B_OK);
				ASSERT_EQ(fRef.MouseMoved(to, B_PRIMARY_MOUSE_BUTTON), B_OK);
				ASSERT_EQ(fRef.MouseUp(to), B_OK);
				break;
			}
		}
		ASSERT_TRUE(platform::WaitForIdle());
	}

	Record fRecord;
	RecordingWindow* fWindow = nullptr;
	BTextControl* fField = nullptr;
	BTextControl* fOther = nullptr;
	WindowRef fRef;
};

TEST_F(TextFieldTest, KeysClicksAndTheClipboardGiveTextAndSelection)
{
	struct Case {
		const char* name;
		const char* start;
		bool byTab; // the focus arrives by Tab from the other field, else by the first step
		std::vector<Step> steps;
		const char* text;
		int32 selectionStart;
		int32 selectionEnd;
	};
	const char home = B_HOME;
	const char end = B_END;
	const char left = B_LEFT_ARROW;
	const char right = B_RIGHT_ARROW;
	const Case cases[] = {
	    {"tab selects all, typing replaces", "10", true, {Type("5")}, "5", 1, 1},
	    {"tab then backspace empties", "10", true, {Key(B_BACKSPACE)}, "", 0, 0},
	    {"a click puts the caret, selects nothing", "10", false, {Press(1), Type("5")}, "150", 2,
	        2},
	    {"ctrl+a selects all and types nothing", "hello", false, {Press(2), Ctrl('a')}, "hello", 0,
	        5},
	    {"ctrl+a then typing replaces", "hello", false, {Press(2), Ctrl('a'), Type("7")}, "7", 1,
	        1},
	    {"other control keys type nothing", "ab", false, {Press(2), Ctrl('q'), Ctrl('z')}, "ab", 2,
	        2},
	    {"shift+home selects to the start", "hello world", false, {Press(11), Shift(home)},
	        "hello world", 0, 11},
	    {"shift+end then delete", "hello world", false, {Press(6), Shift(end), Key(B_DELETE)},
	        "hello ", 6, 6},
	    {"shift+left twice then typing", "hello", false,
	        {Press(5), Shift(left), Shift(left), Type("p")}, "help", 4, 4},
	    {"shift+right then backspace", "hello", false,
	        {Press(0), Shift(right), Shift(right), Key(B_BACKSPACE)}, "llo", 0, 0},
	    {"left ends a selection at its start", "hello", true, {Key(left)}, "hello", 0, 0},
	    {"right ends a selection at its end", "hello", true, {Key(right)}, "hello", 5, 5},
	    {"ctrl+left and ctrl+right go by words", "one two three", false,
	        {Press(13), Ctrl(left), Ctrl(left), Type("X"), Ctrl(right)}, "one Xtwo three", 8, 8},
	    {"a drag selects", "hello world", false, {Drag(0, 5)}, "hello world", 0, 5},
	    {"a drag backwards selects", "hello world", false, {Drag(11, 6)}, "hello world", 6, 11},
	    {"typing replaces what a drag selected", "hello world", false, {Drag(0, 5), Type("J")},
	        "J world", 1, 1},
	    {"a double click selects a word", "hello world", false, {Press(8), Press(8, 2)},
	        "hello world", 6, 11},
	    {"a triple click selects all", "hello world", false, {Press(2), Press(2, 2), Press(2, 3)},
	        "hello world", 0, 11},
	    {"a shift-click extends", "hello world", false,
	        {Press(2), Press(8, 1, B_PRIMARY_MOUSE_BUTTON, B_SHIFT_KEY)}, "hello world", 2, 8},
	    {"ctrl+c then ctrl+v", "ab", false, {Press(0), Ctrl('a'), Ctrl('c'), Key(end), Ctrl('v')},
	        "abab", 4, 4},
	    {"ctrl+x cuts, ctrl+v puts it back", "abc", false,
	        {Press(0), Ctrl('a'), Ctrl('x'), Type("-"), Ctrl('v')}, "-abc", 4, 4},
	    {"ctrl+v replaces the selection", "12", false,
	        {Press(0), Shift(end), Ctrl('c'), Press(1), Shift(right), Ctrl('v')}, "112", 3, 3},
	    {"a middle click pastes the primary selection", "hello world", false,
	        {Press(8), Press(8, 2), Press(0, 1, B_TERTIARY_MOUSE_BUTTON)}, "worldhello world", 5,
	        5},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		fWindow->Lock();
		fField->SetText(c.start);
		fOther->MakeFocus(true);
		fWindow->Unlock();
		ASSERT_TRUE(platform::WaitForIdle());
		fRecord.Clear();
		if (c.byTab)
			Do(Key(B_TAB));
		for (const Step& step : c.steps)
			Do(step);
		fWindow->Lock();
		int32 start = -1;
		int32 finish = -1;
		fField->GetSelection(&start, &finish);
		EXPECT_TRUE(fField->IsFocus());
		EXPECT_STREQ(fField->Text(), c.text);
		EXPECT_EQ(start, c.selectionStart);
		EXPECT_EQ(finish, c.selectionEnd);
		fWindow->Unlock();
		// Every change reached the window as a modification, the last with
		// the text as it ends.
		std::vector<Received> entries = fRecord.Entries();
		if (std::string(c.text) != c.start) {
			ASSERT_FALSE(entries.empty());
			EXPECT_EQ(entries.back().what, kModified);
			EXPECT_EQ(entries.back().text, c.text);
		} else {
			EXPECT_EQ(fRecord.Count(kModified), 0u);
		}
	}
}

// The panel pixels on the right of a field hold no ink of its text, and the
// caret shows in the field wherever it goes.
TEST_F(TextFieldTest, LongTextScrollsWithTheCaretAndStaysInsideTheField)
{
	const BRect narrow(10, 70, 70, 90);
	auto* field = new BTextControl(narrow, "narrow", nullptr, "", nullptr);
	const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
	fWindow->Lock();
	fWindow->AddChild(field);
	field->SetText(text.c_str());
	field->MakeFocus(true);
	fWindow->Unlock();
	ASSERT_TRUE(platform::WaitForIdle());
	auto inkRight = [&](const platform::headless::Image& image) {
		int32 ink = 0;
		for (int32 y = static_cast<int32>(narrow.top); y <= narrow.bottom; y++) {
			for (int32 x = static_cast<int32>(narrow.right) + 1; x < narrow.right + 60; x++) {
				rgb_color p = image.PixelAt(x, y);
				ink += p.red < 150;
			}
		}
		return ink;
	};
	// Dark pixels in the field's last columns: the text's end and the caret.
	auto inkAtEdge = [&](const platform::headless::Image& image, bool rightEdge) {
		int32 ink = 0;
		float from = rightEdge ? narrow.right - 12 : narrow.left + 3;
		for (int32 y = static_cast<int32>(narrow.top) + 3; y <= narrow.bottom - 3; y++) {
			for (int32 x = static_cast<int32>(from); x < from + 9; x++)
				ink += image.PixelAt(x, y).red < 100;
		}
		return ink;
	};
	// Focused, all is selected and the caret at the end is in view.
	platform::headless::Image atEnd = fRef.Pixels();
	EXPECT_EQ(inkRight(atEnd), 0);
	EXPECT_GT(inkAtEdge(atEnd, true), 0);
	fWindow->Lock();
	EXPECT_EQ(platform::TextControlPrivate::CaretOf(field), static_cast<int32>(text.size()));
	fWindow->Unlock();
	// Home scrolls back to the start: "0" shows at the left again.
	ASSERT_EQ(fRef.Key(B_HOME), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	platform::headless::Image atStart = fRef.Pixels();
	EXPECT_EQ(inkRight(atStart), 0);
	EXPECT_GT(inkAtEdge(atStart, false), 0);
	EXPECT_NE(atStart.Pixels(), atEnd.Pixels());
}

} // namespace
