// Controls driven as a person drives them: clicks and keys posted to the
// window, messages read by the window from the sending control.
#include <gtest/gtest.h>

#include <memory>

#include <Button.h>
#include <CheckBox.h>
#include <TextControl.h>

#include "InterfaceTestSupport.h"

using platform::headless::WindowRef;
using test::Received;
using test::Record;
using test::RecordingWindow;

namespace {

// Each kind of message has its own code, so that Of() can tell a commit from a modification of the
// same text control.
constexpr uint32 kCheck = 'Chk';
constexpr uint32 kPush = 'Psh';
constexpr uint32 kCommit = 'Cmt';
constexpr uint32 kModified = 'Mod';

// A window with one check box, one button and one text control.
class ControlTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The window writes into fRecord through this pointer, so the record must outlive it.
		// TearDown() sees to that by closing the window before the fixture's members are
		// destroyed.
		fWindow = new RecordingWindow("Controls", &fRecord);
		// The parent fills the window from its origin, so the frames given to the controls below
		// are window coordinates as well.
		fParent = new BView(fWindow->Bounds(), "parent", B_FOLLOW_NONE, B_WILL_DRAW);
		fWindow->AddChild(fParent);
		fCheckBox =
		    new BCheckBox(BRect(10, 10, 130, 30), "check", "Show Alert", new BMessage(kCheck));
		fButton = new BButton(BRect(10, 40, 90, 70), "button", "Cancel", new BMessage(kPush));
		fText = new BTextControl(
		    BRect(10, 80, 130, 100), nullptr, "Pause Every", "", new BMessage(kCommit));
		// The label takes the first 80 pixels of the control, so the field starts at x = 90. The
		// click point at x = 100 therefore lands in the field and not on the label.
		fText->SetDivider(80);
		fText->SetModificationMessage(new BMessage(kModified));
		fOther =
		    new BTextControl(BRect(10, 110, 130, 130), nullptr, nullptr, "", new BMessage('Oth'));
		fParent->AddChild(fCheckBox);
		fParent->AddChild(fButton);
		fParent->AddChild(fText);
		fParent->AddChild(fOther);
		fCheckCenter = test::CenterInWindow(fCheckBox);
		fButtonCenter = test::CenterInWindow(fButton);
		fTextPoint = BPoint(100, 90);
		fOtherPoint = BPoint(60, 120);
		// Showing comes last, when the controls are in place and their centres have been worked
		// out.
		fRef = test::ShowAndSettle(fWindow);
	}

	void TearDown() override { EXPECT_TRUE(test::CloseWindow(fRef)); }

	// Runs `call` on the window's thread, with the window locked.
	template <typename Call> void OnWindow(Call call)
	{
		// The call runs on the test's own thread. The lock keeps the window's thread away from the
		// controls meanwhile, so it must not be held while waiting for idle. A failed ASSERT
		// inside the call leaves only the call, and Unlock() still follows.
		ASSERT_TRUE(fWindow->Lock());
		call();
		fWindow->Unlock();
	}

	std::vector<Received> Of(uint32 what) const
	{
		// Returns copies in order of arrival, counted from the start of the test. A second click
		// therefore shows up as entry 1 of a longer list, not as a new list.
		std::vector<Received> found;
		for (const Received& entry : fRecord.Entries()) {
			if (entry.what == what)
				found.push_back(entry);
		}
		return found;
	}

	Record fRecord;
	// The window owns the views below it, so these pointers are dead once TearDown() has closed
	// it.
	RecordingWindow* fWindow = nullptr;
	BView* fParent = nullptr;
	BCheckBox* fCheckBox = nullptr;
	BButton* fButton = nullptr;
	BTextControl* fText = nullptr;
	BTextControl* fOther = nullptr;
	BPoint fCheckCenter;
	BPoint fButtonCenter;
	BPoint fTextPoint;
	BPoint fOtherPoint;
	WindowRef fRef;
};

} // namespace

TEST_F(ControlTest, ClickedCheckBoxSendsOnceAndReadsOn)
{
	ASSERT_EQ(fRef.Click(fCheckCenter), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<Received> sent = Of(kCheck);
	ASSERT_EQ(sent.size(), 1u);
	// The cast goes through BControl first because a void pointer keeps no type. With several base
	// classes an object's address can depend on the class it is seen as, so both sides must use
	// the same one.
	EXPECT_EQ(sent[0].source, static_cast<void*>(static_cast<BControl*>(fCheckBox)));
	EXPECT_EQ(sent[0].value, B_CONTROL_ON);
	// The message is handled on the window's thread, not on the one that posted the click.
	EXPECT_EQ(sent[0].thread, fWindow->Thread());

	ASSERT_EQ(fRef.Click(fCheckCenter), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	sent = Of(kCheck);
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[1].value, B_CONTROL_OFF);
}

TEST_F(ControlTest, PressDraggedOffTheControlIsNoClick)
{
	ASSERT_EQ(fRef.MouseDown(fCheckCenter), B_OK);
	// The point lies outside every control, as none reaches beyond 130 in either direction.
	ASSERT_EQ(fRef.MouseUp(BPoint(250, 180)), B_OK);
	ASSERT_EQ(fRef.MouseDown(fButtonCenter), B_OK);
	ASSERT_EQ(fRef.MouseUp(BPoint(250, 180)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	// The whole record is checked and not one code, so neither the check box nor the button may
	// have sent anything.
	EXPECT_EQ(fRecord.Entries().size(), 0u);
	OnWindow([&] { EXPECT_EQ(fCheckBox->Value(), B_CONTROL_OFF); });
}

TEST_F(ControlTest, SetValueAndSetTextSendNothing)
{
	// Changes made by the program are silent, even though the text control has a modification
	// message set; only a user's input sends it.
	OnWindow([&] {
		fCheckBox->SetValue(B_CONTROL_ON);
		fText->SetText("42");
		EXPECT_EQ(fCheckBox->Value(), B_CONTROL_ON);
		EXPECT_STREQ(fText->Text(), "42");
	});
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Entries().size(), 0u);
}

TEST_F(ControlTest, ButtonClickInvokesItsWindow)
{
	ASSERT_EQ(fRef.Click(fButtonCenter), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<Received> sent = Of(kPush);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].source, static_cast<void*>(static_cast<BControl*>(fButton)));
	// Released again once the click is over.
	OnWindow([&] { EXPECT_EQ(fButton->Value(), B_CONTROL_OFF); });
}

TEST_F(ControlTest, DisabledControlsIgnoreClicksAndKeys)
{
	OnWindow([&] {
		fCheckBox->SetEnabled(false);
		fButton->SetEnabled(false);
		fText->SetEnabled(false);
	});
	ASSERT_EQ(fRef.Click(fCheckCenter), B_OK);
	ASSERT_EQ(fRef.Click(fButtonCenter), B_OK);
	ASSERT_EQ(fRef.Click(fTextPoint), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	// B_OK tells only that the key was posted. The click before gave no control the focus, so
	// there is nobody to receive it.
	ASSERT_EQ(fRef.Type("7"), B_OK);
	ASSERT_EQ(fRef.Key(B_ENTER), B_OK);
	ASSERT_EQ(fRef.Key(B_SPACE), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Entries().size(), 0u);
	OnWindow([&] {
		EXPECT_EQ(fCheckBox->Value(), B_CONTROL_OFF);
		EXPECT_STREQ(fText->Text(), "");
		EXPECT_FALSE(fText->IsFocus());
		EXPECT_EQ(fWindow->CurrentFocus(), nullptr);
		// Enabled again, the same click works.
		fCheckBox->SetEnabled(true);
	});
	ASSERT_EQ(fRef.Click(fCheckCenter), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(Of(kCheck).size(), 1u);
}

TEST_F(ControlTest, TypingSendsAModificationForEveryKeystroke)
{
	ASSERT_EQ(fRef.Click(fTextPoint), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	OnWindow([&] { EXPECT_TRUE(fText->IsFocus()); });
	ASSERT_EQ(fRef.Type("15"), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<Received> modified = Of(kModified);
	// Each message carries the text as it stood after its own keystroke, "1" and then "15", even
	// though both are read only after typing is over.
	ASSERT_EQ(modified.size(), 2u);
	EXPECT_EQ(modified[0].text, "1");
	EXPECT_EQ(modified[1].text, "15");
	EXPECT_EQ(modified[0].source, static_cast<void*>(static_cast<BControl*>(fText)));
	// Typing alone commits nothing.
	EXPECT_EQ(Of(kCommit).size(), 0u);
}

TEST_F(ControlTest, EnterAndLeavingAfterAChangeCommit)
{
	ASSERT_EQ(fRef.Click(fTextPoint), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_EQ(fRef.Type("3"), B_OK);
	ASSERT_EQ(fRef.Key(B_ENTER), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<Received> commits = Of(kCommit);
	// Typing "3" sent only a modification. The single commit comes from Enter, which also marks
	// the text as committed for the steps that follow.
	ASSERT_EQ(commits.size(), 1u);
	EXPECT_EQ(commits[0].text, "3");

	// Leaving without a change since the commit sends nothing more ...
	ASSERT_EQ(fRef.Click(fOtherPoint), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(Of(kCommit).size(), 1u);
	// ... leaving after a change commits once.
	ASSERT_EQ(fRef.Click(fTextPoint), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_EQ(fRef.Type("4"), B_OK);
	// Tab moves the focus on to the next control, and it is this loss of focus that commits. The
	// text is "34" because the new character went in behind the 3.
	ASSERT_EQ(fRef.Key(B_TAB), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	commits = Of(kCommit);
	ASSERT_EQ(commits.size(), 2u);
	EXPECT_EQ(commits[1].text, "34");
	OnWindow([&] { EXPECT_TRUE(fOther->IsFocus()); });
}

TEST_F(ControlTest, EditingKeys)
{
	struct Case {
		const char* name;
		// Each string is one key or one character; the order is the order of pressing.
		std::vector<std::string> keys;
		const char* text;
	};
	const std::string left(1, B_LEFT_ARROW);
	const std::string right(1, B_RIGHT_ARROW);
	const std::string home(1, B_HOME);
	const std::string end(1, B_END);
	const std::string backspace(1, B_BACKSPACE);
	const std::string del(1, B_DELETE);
	// In the "delete" case Home and Delete turn "123" into "23", Right steps over the 2, and
	// Delete removes the 3, leaving "2". In the two-byte case the second Left crosses both bytes
	// of the character at once, and Delete removes both, leaving "1".
	const Case cases[] = {
	    {"plain", {"1", "2", "3"}, "123"},
	    {"backspace", {"1", "2", backspace, "3"}, "13"},
	    {"backspace at start", {home, backspace, "1"}, "1"},
	    {"left then insert", {"1", "3", left, "2"}, "123"},
	    {"home and end", {"2", home, "1", end, "3"}, "123"},
	    {"delete", {"1", "2", "3", home, del, right, del}, "2"},
	    {"delete at end", {"1", del}, "1"},
	    {"right past end", {"1", right, right, "2"}, "12"},
	    {"two-byte character", {"\xc3\xa9", "1", left, left, del}, "1"},
	    {"control codes ignored", {std::string(1, B_ESCAPE), "5", std::string(1, B_INSERT)}, "5"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		OnWindow([&] {
			// Each case starts from an empty text. The focus is set directly, because keys go to
			// the view that has it.
			fText->SetText("");
			fText->MakeFocus(true);
		});
		for (const std::string& key : c.keys) {
			// Codes below 0x20 are sent as keys. Delete is 0x7f and would miss this test, so it
			// has a branch of its own. What remains is text, which Type() also takes when a
			// character has more than one byte.
			if (key.size() == 1 && static_cast<uint8>(key[0]) < 0x20)
				ASSERT_EQ(fRef.Key(key[0]), B_OK);
			else if (key == del)
				ASSERT_EQ(fRef.Key(B_DELETE), B_OK);
			else
				ASSERT_EQ(fRef.Type(key.c_str()), B_OK);
		}
		// One wait is enough for the whole sequence, as the window handles the keys in the order
		// they were posted.
		ASSERT_TRUE(platform::WaitForIdle());
		OnWindow([&] { EXPECT_STREQ(fText->Text(), c.text); });
	}
}

TEST_F(ControlTest, TextStaysWithinItsLimit)
{
	std::string full(BTextControl::kMaxBytes, '9');
	OnWindow([&] {
		// Two bytes more than fit: SetText() cuts the surplus off instead of refusing the text.
		fText->SetText((full + "99").c_str());
		EXPECT_EQ(fText->TextLength(), BTextControl::kMaxBytes);
		fText->MakeFocus(true);
	});
	// At the end, with nothing selected, a character has no room.
	ASSERT_EQ(fRef.Key(B_END), B_OK);
	ASSERT_EQ(fRef.Type("1"), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	// The refused character changed nothing, so no modification is reported either.
	EXPECT_EQ(Of(kModified).size(), 0u);
	OnWindow([&] { EXPECT_EQ(fText->TextLength(), BTextControl::kMaxBytes); });
}

TEST_F(ControlTest, ExplicitTargetGetsTheMessageInstead)
{
	// Declared before its window and closed at the end of the test, so the record is still there
	// for as long as the target can write to it.
	Record other;
	RecordingWindow* target = new RecordingWindow("Target", &other);
	WindowRef targetRef = test::ShowAndSettle(target);
	// The target has to be set under the lock, since the window is already running and reads it
	// when the control is clicked.
	OnWindow([&] { fCheckBox->SetTarget(target); });
	ASSERT_EQ(fRef.Click(fCheckCenter), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Count(kCheck), 0u);
	EXPECT_EQ(other.Count(kCheck), 1u);
	EXPECT_TRUE(test::CloseWindow(targetRef));
}

TEST(ControlKeys, SpaceTogglesAFocusedCheckBoxAndPressesAButton)
{
	Record record;
	RecordingWindow* window = new RecordingWindow("Keys", &record);
	BCheckBox* check = new BCheckBox(BRect(10, 10, 100, 30), "c", "C", new BMessage(kCheck));
	BButton* button = new BButton(BRect(10, 40, 100, 70), "b", "B", new BMessage(kPush));
	window->AddChild(check);
	window->AddChild(button);
	WindowRef ref = test::ShowAndSettle(window);
	// Nothing has the focus yet, so the first Tab reaches the check box and the second the button.
	// Enter then presses the button because it has the focus; it is not a default button.
	ASSERT_EQ(ref.Key(B_TAB), B_OK);
	ASSERT_EQ(ref.Key(B_SPACE), B_OK);
	ASSERT_EQ(ref.Key(B_TAB), B_OK);
	ASSERT_EQ(ref.Key(B_ENTER), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(record.Count(kCheck), 1u);
	EXPECT_EQ(record.Count(kPush), 1u);
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(ControlKeys, EnterPressesTheDefaultButton)
{
	Record record;
	RecordingWindow* window = new RecordingWindow("Default", &record);
	BButton* button = new BButton(BRect(10, 40, 100, 70), "b", "Ok", new BMessage(kPush));
	// Made the default before it belongs to a window. Adding it must pass that on, which the check
	// of DefaultButton() confirms.
	button->MakeDefault(true);
	window->AddChild(button);
	EXPECT_EQ(window->DefaultButton(), button);
	EXPECT_TRUE(button->IsDefault());
	WindowRef ref = test::ShowAndSettle(window);
	// No Tab or click comes first, so the button has no focus and Enter can reach it only as the
	// default.
	ASSERT_EQ(ref.Key(B_ENTER), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(record.Count(kPush), 1u);
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(ControlState, LabelValueEnabledWithoutAWindow)
{
	// On the stack, because no window takes these controls over and deletes them.
	BCheckBox check(BRect(0, 0, 100, 20), "name", "Label", new BMessage(kCheck));
	EXPECT_STREQ(check.Label(), "Label");
	EXPECT_STREQ(check.Name(), "name");
	EXPECT_EQ(check.Value(), B_CONTROL_OFF);
	EXPECT_TRUE(check.IsEnabled());
	EXPECT_EQ(check.Message()->what, kCheck);
	// Outside a window an invocation has nowhere to go.
	EXPECT_EQ(check.Invoke(), B_BAD_HANDLER);
	// The plain value 1 is the same as B_CONTROL_ON.
	check.SetValue(1);
	EXPECT_EQ(check.Value(), B_CONTROL_ON);
	check.SetEnabled(false);
	EXPECT_FALSE(check.IsEnabled());

	BTextControl text(BRect(0, 0, 100, 20), nullptr, "Pause", "10", nullptr);
	EXPECT_STREQ(text.Text(), "10");
	text.SetDivider(80);
	EXPECT_EQ(text.Divider(), 80);
	text.SetAlignment(B_ALIGN_LEFT, B_ALIGN_RIGHT);
	alignment label;
	alignment field;
	text.GetAlignment(&label, &field);
	EXPECT_EQ(label, B_ALIGN_LEFT);
	EXPECT_EQ(field, B_ALIGN_RIGHT);
	// This control was made without a message, so there is nothing to send. The error differs from
	// that of the check box above, which had a message but no target.
	EXPECT_EQ(text.Invoke(), B_BAD_VALUE);
}
