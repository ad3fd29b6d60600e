// A border around a group of views, with a label in its top edge: a text,
// or a view (a check box, say) that SetLabel() makes the box's child.
#pragma once

#include <String.h>
#include <View.h>

class BBox : public BView {
public:
	BBox(BRect frame, const char* name = nullptr,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
	    border_style border = B_FANCY_BORDER);
	~BBox() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;

	void SetBorder(border_style border);
	border_style Border() const { return fBorder; }
	// A text label; replaces (and deletes) a label view.
	void SetLabel(const char* label);
	// Makes `view` the label: it becomes the box's first child, placed in
	// the top edge. Replaces (and deletes) the label before.
	status_t SetLabel(BView* view);
	const char* Label() const { return fLabel.Length() > 0 ? fLabel.String() : nullptr; }
	BView* LabelView() const { return fLabelView; }

	// Where the label view sits, and how far in the text label starts.
	static constexpr float kLabelInset = 10.0f;

private:
	void _ClearLabel();
	float _TopBorder() const;

	BString fLabel;
	BView* fLabelView = nullptr;
	border_style fBorder = B_FANCY_BORDER;
};
