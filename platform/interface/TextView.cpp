/*
 * Lays out, draws and edits a multi-line text inside a view. The layout is not stored: LayOut()
 * works it out anew for each drawing and each line count, from the text, the width of the text
 * rectangle and the wrap flag. The caret is a byte offset into the whole text, and Draw() finds
 * its line by comparing it with the line starts. Whatever changes the text also moves the caret
 * and invalidates the view, so the next Draw() shows the result.
 */
#include <TextView.h>

#include <cmath>

#include <platform/LabelFit.h>

#include "TextEditing.h"

namespace {

// A line of laid-out text: where it starts in the text and what it shows.
struct Line {
	int32 start;
	BString text;
};

} // namespace

BTextView::BTextView(
    BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fTextRect(textRect)
{
	SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
}

BTextView::~BTextView() = default;

// Splits the text at newlines, then wraps each paragraph. Every paragraph gives at least one line:
// an empty text gives one empty line, and "a\n" gives two, the second starting at offset 2.
static std::vector<Line> LayOut(const BTextView* view, const BString& text, float width, bool wrap)
{
	std::vector<Line> lines;
	const char* data = text.String();
	int32 length = text.Length();
	int32 paragraph = 0;
	while (paragraph <= length) {
		int32 end = paragraph;
		while (end < length && data[end] != '\n')
			end++;
		// Greedy wrap of one paragraph at spaces; a word wider than the
		// line is cut between characters.
		int32 start = paragraph;
		while (true) {
			int32 lineEnd = end;
			if (wrap && width > 0 && view->StringWidth(data + start, end - start) > width) {
				int32 lastSpace = -1;
				int32 fits = start;
				for (int32 i = platform::NextCharStart(text, start); i <= end;
				     i = platform::NextCharStart(text, i)) {
					if (view->StringWidth(data + start, i - start) > width)
						break;
					fits = i;
					if (i < end && data[i] == ' ')
						lastSpace = i;
					if (i == end)
						break;
				}
				// The space itself is left out of the line. With room for four equal characters,
				// "ab cd" breaks at offset 2 and the next line starts at 3. If not even one
				// character fits, one is taken all the same, so that the loop moves on.
				if (lastSpace > start)
					lineEnd = lastSpace;
				else
					lineEnd = fits > start ? fits : platform::NextCharStart(text, start);
			}
			lines.push_back(Line{start, BString(data + start, lineEnd - start)});
			start = lineEnd;
			// Spaces at a break belong to no line's text.
			while (start < end && data[start] == ' ')
				start++;
			if (start >= end)
				break;
		}
		paragraph = end + 1;
	}
	return lines;
}

std::vector<BString> BTextView::_Lines() const
{
	std::vector<BString> result;
	for (Line& line : LayOut(this, fText, fTextRect.Width(), fWordWrap))
		result.push_back(line.text);
	return result;
}

int32 BTextView::CountLines() const
{
	return static_cast<int32>(_Lines().size());
}

float BTextView::LineHeight() const
{
	font_height height;
	GetFontHeight(&height);
	return std::ceil(height.ascent + height.descent + height.leading);
}

float BTextView::TextHeight() const
{
	return CountLines() * LineHeight();
}

void BTextView::Draw(BRect)
{
	font_height height;
	GetFontHeight(&height);
	float lineHeight = LineHeight();
	std::vector<Line> lines = LayOut(this, fText, fTextRect.Width(), fWordWrap);
	for (size_t i = 0; i < lines.size(); i++) {
		const BString& text = lines[i].text;
		float width = StringWidth(text.String());
		float x = fTextRect.left;
		if (fAlignment == B_ALIGN_RIGHT)
			x = fTextRect.right - width;
		else if (fAlignment == B_ALIGN_CENTER)
			x = std::floor(fTextRect.left + (fTextRect.Width() - width) / 2);
		float baseline = std::floor(fTextRect.top + height.ascent + lineHeight * i);
		platform::NoteLabel(this, text.String(), width,
		    BRect(fTextRect.left, baseline - height.ascent, fTextRect.right,
		        baseline + height.descent - 1) &
		        Bounds());
		DrawString(text.String(), BPoint(x, baseline));
		// The caret sits in the line that holds its offset.
		bool last = i + 1 == lines.size();
		int32 start = lines[i].start;
		// A line owns the offsets from its start up to the next line's start; the last line has no
		// upper end.
		if (IsFocus() && fEditable && fCaret >= start && (last || fCaret < lines[i + 1].start)) {
			// The offset can lie past the line's text, in spaces skipped at a break, so it is held
			// to the text's end.
			float caretX = x + StringWidth(text.String(), std::min(fCaret - start, text.Length()));
			StrokeLine(BPoint(caretX, baseline - height.ascent),
			    BPoint(caretX, baseline + height.descent));
		}
	}
}

void BTextView::MouseDown(BPoint)
{
	if (fEditable)
		MakeFocus(true);
}

void BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	if (!fEditable)
		return;
	switch (platform::EditByKey(fText, fCaret, bytes, numBytes, fMaxBytes, true)) {
		case platform::EditResult::kChanged:
		case platform::EditResult::kMoved:
			Invalidate();
			break;
		default:
			break;
	}
}

void BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	Invalidate();
}

void BTextView::SetText(const char* text)
{
	fText = platform::LimitText(text, fMaxBytes);
	fCaret = fText.Length();
	Invalidate();
}

void BTextView::Insert(const char* text)
{
	if (text == nullptr)
		return;
	// Only what still fits is inserted, and the caret moves by that much, not by the length asked
	// for.
	BString added = platform::LimitText(text, fMaxBytes - fText.Length());
	fText.Insert(added.String(), fCaret);
	fCaret += added.Length();
	Invalidate();
}

void BTextView::SetTextRect(BRect rect)
{
	fTextRect = rect;
	Invalidate();
}

void BTextView::MakeEditable(bool editable)
{
	fEditable = editable;
	if (!editable && IsFocus())
		MakeFocus(false);
	Invalidate();
}

void BTextView::MakeSelectable(bool selectable)
{
	fSelectable = selectable;
}

void BTextView::SetWordWrap(bool wrap)
{
	fWordWrap = wrap;
	Invalidate();
}

void BTextView::SetAlignment(alignment flag)
{
	fAlignment = flag;
	Invalidate();
}

void BTextView::SetMaxBytes(int32 max)
{
	// A limit of -5 becomes 0. A text that is now too long is cut by SetText(), which also puts
	// the caret at its new end.
	fMaxBytes = std::max<int32>(0, std::min<int32>(max, kDefaultMaxBytes));
	if (fText.Length() > fMaxBytes)
		SetText(BString(fText).String());
}
