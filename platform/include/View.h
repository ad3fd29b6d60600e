// A rectangle of a window that draws itself and takes input.
//
// Views form a tree under their window. A view's frame is in its parent's
// coordinates, its bounds in its own (the left-top corner is 0, 0). While a
// view is in a window it is one of the window's handlers, and its hooks run
// on the window's thread with the window locked. The window draws the tree
// into its canvas, parent before children, each view clipped to its own
// bounds and to its parents'; the drawing calls below work in the view's
// coordinates with its colours, font, pen and drawing mode.
#pragma once

#include <vector>

#include <Font.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Point.h>
#include <Rect.h>

class BBitmap;
class BMessage;
class BRegion;
class BWindow;

// Resizing modes: how a view follows its parent's size. Each nibble names
// the parent edge (1 top, 2 left, 3 bottom, 4 right, 5 centre) that one of
// the view's edges keeps its distance to: top, left, bottom, right.
enum : uint32 {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_LEFT = 0x0202,
	B_FOLLOW_RIGHT = 0x0404,
	B_FOLLOW_LEFT_RIGHT = 0x0204,
	B_FOLLOW_H_CENTER = 0x0505,
	B_FOLLOW_TOP = 0x1010,
	B_FOLLOW_BOTTOM = 0x3030,
	B_FOLLOW_TOP_BOTTOM = 0x1030,
	B_FOLLOW_V_CENTER = 0x5050,
	B_FOLLOW_ALL = 0x1234,
	B_FOLLOW_ALL_SIDES = B_FOLLOW_ALL,
};

// View flags.
enum : uint32 {
	B_FULL_UPDATE_ON_RESIZE = 0x80000000u,
	B_WILL_DRAW = 0x20000000u,
	B_PULSE_NEEDED = 0x10000000u,
	B_NAVIGABLE_JUMP = 0x08000000u,
	B_FRAME_EVENTS = 0x04000000u,
	B_NAVIGABLE = 0x02000000u,
	B_SUBPIXEL_PRECISE = 0x01000000u,
	B_DRAW_ON_CHILDREN = 0x00800000u,
	B_INPUT_METHOD_AWARE = 0x00400000u,
};

// Where the pointer is, relative to a view, in MouseMoved().
enum {
	B_ENTERED_VIEW = 0,
	B_INSIDE_VIEW,
	B_EXITED_VIEW,
	B_OUTSIDE_VIEW,
};

// Event masks of SetMouseEventMask().
enum {
	B_POINTER_EVENTS = 0x00000001,
	B_KEYBOARD_EVENTS = 0x00000002,
};

class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	// Rebuilds a view from Archive()'s fields; with child archives in
	// "_views", the children too.
	explicit BView(BMessage* archive);
	// Takes the view out of its parent and deletes its children.
	~BView() override;

	static BArchivable* Instantiate(BMessage* archive);
	// Adds the class names (the most derived last), "_frame",
	// "_resize_mode", "_flags", "_view_color", "_high_color", "_low_color";
	// with `deep`, each child's archive in "_views".
	status_t Archive(BMessage* archive, bool deep = true) const override;

	// Hooks.
	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	// Gives (or takes away) the window's keyboard focus.
	virtual void MakeFocus(bool focus = true);
	void MessageReceived(BMessage* message) override;

	// The tree. Children are kept in the order they were added.
	void AddChild(BView* child, BView* before = nullptr);
	bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const { return static_cast<int32>(fChildren.size()); }
	BView* ChildAt(int32 index) const;
	BView* NextSibling() const;
	BView* PreviousSibling() const;
	BView* Parent() const { return fParent; }
	BWindow* Window() const { return fWindow; }
	// This view or a view below it with the name, depth first; or null.
	BView* FindView(const char* name) const;

	// Visibility: a hidden view and its children are neither drawn nor
	// given mouse input. Hide() and Show() nest.
	virtual void Show();
	virtual void Hide();
	// True when the view, an ancestor or the window is hidden.
	bool IsHidden() const;
	// True when the view or an ancestor below `lookingFrom` (null: all of
	// them) is hidden, whatever the window.
	bool IsHidden(const BView* lookingFrom) const;

	// Geometry.
	BRect Frame() const { return fFrame; }
	BRect Bounds() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	uint32 ResizingMode() const { return fResizingMode; }
	void SetResizingMode(uint32 mode) { fResizingMode = mode; }
	uint32 Flags() const { return fFlags; }
	void SetFlags(uint32 flags) { fFlags = flags; }

	BPoint ConvertToParent(BPoint point) const;
	void ConvertToParent(BPoint* point) const;
	BRect ConvertToParent(BRect rect) const;
	void ConvertToParent(BRect* rect) const;
	BPoint ConvertFromParent(BPoint point) const;
	void ConvertFromParent(BPoint* point) const;
	BRect ConvertFromParent(BRect rect) const;
	void ConvertFromParent(BRect* rect) const;
	// Screen coordinates need a window; without one the point is unchanged.
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertToScreen(BPoint* point) const;
	BRect ConvertToScreen(BRect rect) const;
	void ConvertToScreen(BRect* rect) const;
	BPoint ConvertFromScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const;
	BRect ConvertFromScreen(BRect rect) const;
	void ConvertFromScreen(BRect* rect) const;

	// Colours. The view colour fills the view before Draw();
	// B_TRANSPARENT_COLOR leaves what lies below.
	virtual void SetViewColor(rgb_color color);
	void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
	{
		SetViewColor(make_color(red, green, blue, alpha));
	}
	rgb_color ViewColor() const { return fViewColor; }
	virtual void SetHighColor(rgb_color color);
	void SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
	{
		SetHighColor(make_color(red, green, blue, alpha));
	}
	rgb_color HighColor() const { return fHighColor; }
	virtual void SetLowColor(rgb_color color);
	void SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
	{
		SetLowColor(make_color(red, green, blue, alpha));
	}
	rgb_color LowColor() const { return fLowColor; }

	// Font: the properties named in `mask` (B_FONT_SIZE, ... B_FONT_ALL)
	// are taken from `font`.
	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;
	void SetFontSize(float size);
	float StringWidth(const char* text) const;
	float StringWidth(const char* text, int32 length) const;
	void GetFontHeight(font_height* height) const;

	// Drawing state.
	void SetDrawingMode(drawing_mode mode) { fDrawingMode = mode; }
	drawing_mode DrawingMode() const { return fDrawingMode; }
	void MovePenTo(BPoint point) { fPenLocation = point; }
	void MovePenTo(float x, float y) { fPenLocation = BPoint(x, y); }
	void MovePenBy(float dx, float dy) { fPenLocation += BPoint(dx, dy); }
	BPoint PenLocation() const { return fPenLocation; }
	void SetPenSize(float size) { fPenSize = size > 0 ? size : fPenSize; }
	float PenSize() const { return fPenSize; }

	// Drawing, in the view's coordinates. Outside Draw() the result shows
	// with the window's next update.
	void FillRect(BRect rect, pattern fill = B_SOLID_HIGH);
	void StrokeRect(BRect rect, pattern fill = B_SOLID_HIGH);
	// From the pen to `to`; the pen moves to `to`.
	void StrokeLine(BPoint to, pattern fill = B_SOLID_HIGH);
	void StrokeLine(BPoint from, BPoint to, pattern fill = B_SOLID_HIGH);
	// The baseline starts at the pen (or `where`); the pen moves to its end.
	void DrawString(const char* text);
	void DrawString(const char* text, BPoint where);
	void DrawString(const char* text, int32 length, BPoint where);
	// The bitmap's left-top corner at the pen (which does not move), at
	// `where`, or the whole bitmap (or `source` of it) scaled into `dest`.
	void DrawBitmap(const BBitmap* bitmap);
	void DrawBitmap(const BBitmap* bitmap, BPoint where);
	void DrawBitmap(const BBitmap* bitmap, BRect dest);
	void DrawBitmap(const BBitmap* bitmap, BRect source, BRect dest);

	// Asks the window to draw the view (or `rect` of it) again before it
	// next waits for messages.
	void Invalidate();
	void Invalidate(BRect rect);

	// Input.
	// The pointer's place in view coordinates and the buttons held, as the
	// mouse message being handled (or the last one) reports them.
	void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
	// Limits drawing to `region` (view coordinates) on top of the view's
	// bounds; null lifts the limit.
	void ConstrainClippingRegion(BRegion* region);
	void SetMouseEventMask(uint32 mask, uint32 options = 0);
	bool IsFocus() const;

protected:
	// For the platform's views: the nearest ancestor's view colour, or
	// the panel colour when there is none.
	rgb_color _ParentViewColor() const;
	// Takes the parent's view colour (and makes it the low colour) unless
	// the program set a view colour of its own.
	void _AdoptParentColors();

private:
	friend class BWindow;

	void _InitData(BRect frame, uint32 resizingMode, uint32 flags);
	void _Attach(BWindow* window);
	void _CallAllAttached();
	void _Detach();
	void _CallAllDetached();
	void _Unlink();
	void _SetFrame(BRect frame);
	void _ParentResized(float dx, float dy);
	void _InvalidateInParent();
	void _Drawn(BRect windowRect);
	BPoint _OffsetInWindow() const;
	BRect _ClipInWindow() const;
	bool _CanDraw() const;
	rgb_color _PatternColor(const pattern& fill) const;
	void _FillPattern(BRect windowRect, const pattern& fill);

	BRect fFrame;
	uint32 fResizingMode = 0;
	uint32 fFlags = 0;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	std::vector<BView*> fChildren;
	int32 fHiddenLevel = 0;

	rgb_color fViewColor;
	rgb_color fHighColor;
	rgb_color fLowColor;
	BFont fFont;
	bool fConstrained = false;
	BRect fConstraint;
	drawing_mode fDrawingMode = B_OP_COPY;
	BPoint fPenLocation;
	float fPenSize = 1.0f;
	uint32 fEventMask = 0;
	bool fViewColorSet = false;
};
