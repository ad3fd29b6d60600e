// The look of the platform's controls, in one place.
//
// Every control keeps its state and handles its input itself, and draws
// by handing its state to the current look, which draws with the view's
// own drawing calls in the view's coordinates. The look leaves the view's
// colours and pen as it found them.
#pragma once

#include <memory>

#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Rect.h>

class BView;

namespace platform {

class ControlLook {
public:
	// Bits of a control's state as the look sees it.
	enum {
		kDisabled = 0x01,
		kFocused = 0x02,
		kActivated = 0x04, // pressed, checked, selected
		kDefault = 0x08,
		kMarked = 0x10,
	};

	// What a control knows of itself, as the look sees it.
	struct State {
		bool enabled = true;
		bool focused = false;
		bool activated = false;
		bool isDefault = false;
		bool marked = false;
	};
	// The state bits the Draw calls take.
	static uint32 StateBits(const State& state);

	virtual ~ControlLook() = default;

	static ControlLook& Current();
	// Replaces the look (null: the plain look); for the renderer.
	static void Set(std::unique_ptr<ControlLook> look);

	// A text in `frame`, vertically centred, aligned as asked.
	virtual void DrawLabel(
	    BView* view, const char* label, BRect frame, alignment align, uint32 state);
	virtual void DrawButton(BView* view, BRect frame, const char* label, uint32 state);
	virtual void DrawCheckBox(BView* view, BRect frame, const char* label, uint32 state);
	// What a one-line text field shows inside its frame.
	struct TextField {
		const char* text = "";
		alignment align = B_ALIGN_LEFT;
		int32 caret = -1; // a byte offset into text; negative: none shown
		int32 selectionStart = 0;
		int32 selectionEnd = 0; // as start: nothing selected
		// How far text that is wider than the field is scrolled to the left.
		float scroll = 0;
	};
	virtual void DrawTextControl(BView* view, BRect labelFrame, BRect textFrame, const char* label,
	    alignment labelAlign, const TextField& field, uint32 state);
	// The inside of a text field's frame where its text goes, and the x of
	// the field's text start there (aligned, or scrolled when it is wider).
	virtual BRect TextFieldArea(BRect textFrame) const;
	static float TextFieldOrigin(
	    const BView* view, BRect area, const char* text, alignment align, float scroll);
	// The border of a box whose top edge runs at `top`, broken for the label
	// in `labelGap` (invalid: no label).
	virtual void DrawBox(BView* view, BRect bounds, border_style border, float top, BRect labelGap);
	virtual void DrawTab(BView* view, BRect frame, const char* label, uint32 state);
	virtual void DrawTabContainer(BView* view, BRect frame);
	virtual void DrawStatusBar(BView* view, BRect bar, float fraction, rgb_color barColor);
	virtual void DrawMenuBackground(BView* view, BRect bounds);
	virtual void DrawMenuItem(BView* view, BRect frame, const char* label, uint32 state);
	virtual void DrawMenuSeparator(BView* view, BRect frame);
	virtual void DrawAlertIcon(BView* view, BRect frame, int32 type);

	// Metrics.
	virtual float CheckBoxSize() const { return 12.0f; }
	virtual float TextInset() const { return 3.0f; }
	virtual float MenuRowHeight(const BView* view) const;
	virtual float MenuSeparatorHeight() const { return 9.0f; }
	virtual float MenuItemInset() const { return 14.0f; }

	// The baseline that centres text of the view's font in `frame`.
	static float Baseline(const BView* view, BRect frame);
};

} // namespace platform
