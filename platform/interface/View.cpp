/*
 * Keeps a tree of rectangles in a window and carries drawing, invalidation, focus and archiving
 * through it. A view's frame is in its parent's coordinates, so drawing adds up the frames up to
 * the root to reach window coordinates and then clips to the ancestors. Attaching walks a subtree
 * from the top, setting the window and calling AttachedToWindow(), then calls AllAttached() from
 * the leaves up; removal runs its hooks first and clears the window last. A view deletes the
 * children it still has, while a removed child passes to the caller. Without a window, the drawing
 * methods at most move the pen.
 */
#include <View.h>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include <Bitmap.h>
#include <Message.h>
#include <Region.h>
#include <Window.h>

#include <interface/Canvas.h>

namespace {

// Colours travel in archives as one int32: red, green, blue, alpha from the
// most significant byte down.
int32 PackColor(rgb_color color)
{
	// Red 255, green 128, blue 0 and alpha 255 become 0xff8000ff. The bytes are widened to
	// unsigned first, so that shifting red by 24 does not run into a sign bit.
	return static_cast<int32>(static_cast<uint32>(color.red) << 24 |
	                          static_cast<uint32>(color.green) << 16 |
	                          static_cast<uint32>(color.blue) << 8 | color.alpha);
}

rgb_color UnpackColor(int32 packed)
{
	// Shifting an unsigned value brings in zeros, and each cast to uint8 keeps only the lowest
	// byte: 0xff8000ff gives back 255, 128, 0 and 255.
	uint32 value = static_cast<uint32>(packed);
	return make_color(static_cast<uint8>(value >> 24), static_cast<uint8>(value >> 16),
	    static_cast<uint8>(value >> 8), static_cast<uint8>(value));
}

// The name of an object's most derived class, as the program spells it.
std::string ClassName(const BView* view)
{
	// BView has virtual methods, so typeid on the object itself, not on the pointer, gives the
	// derived class.
	const char* mangled = typeid(*view).name();
	int status = 0;
	char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
	std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
	// __cxa_demangle() allocates with malloc(), so the buffer goes back through free(), after its
	// text was copied. If demangling fails, the mangled name is used.
	free(demangled);
	return name;
}

bool HasClass(const BMessage* archive, const char* name)
{
	const char* found = nullptr;
	for (int32 i = 0; archive->FindString("class", i, &found) == B_OK; i++) {
		if (strcmp(found, name) == 0)
			return true;
	}
	return false;
}

// A child archive that rebuilds a view nests no deeper than messages may.
constexpr int32 kMaxArchivedChildren = 4096;

// The variable exists only so that its initializer runs during static initialization and registers
// the class.
[[maybe_unused]] const bool sRegistered = [] {
	register_instantiation_func("BView", BView::Instantiate);
	return true;
}();

} // namespace

// #pragma mark - construction

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags) : BHandler(name)
{
	_InitData(frame, resizingMode, flags);
}

BView::BView(BMessage* archive) : BHandler(archive)
{
	// An invalid, empty rectangle, which a view built from a null archive keeps.
	BRect frame(0, 0, -1, -1);
	int32 mode = 0;
	int32 flags = 0;
	if (archive != nullptr) {
		archive->FindRect("_frame", &frame);
		archive->FindInt32("_resize_mode", &mode);
		archive->FindInt32("_flags", &flags);
	}
	_InitData(frame, static_cast<uint32>(mode), static_cast<uint32>(flags));
	if (archive == nullptr)
		return;
	int32 color;
	// Goes through SetViewColor() so that the colour counts as set and _AdoptParentColors() leaves
	// it alone. The other two colours have no such mark and are assigned directly.
	if (archive->FindInt32("_view_color", &color) == B_OK)
		SetViewColor(UnpackColor(color));
	if (archive->FindInt32("_high_color", &color) == B_OK)
		fHighColor = UnpackColor(color);
	if (archive->FindInt32("_low_color", &color) == B_OK)
		fLowColor = UnpackColor(color);
	float size;
	if (archive->FindFloat("_font_size", &size) == B_OK)
		fFont.SetSize(size);
	BMessage childArchive;
	for (int32 i = 0;
	     i < kMaxArchivedChildren && archive->FindMessage("_views", i, &childArchive) == B_OK;
	     i++) {
		// An archive may rebuild an object that is not a view; it cannot join the tree, so it is
		// deleted here.
		BArchivable* object = instantiate_object(&childArchive);
		if (BView* child = dynamic_cast<BView*>(object))
			AddChild(child);
		else
			delete object;
	}
}

void BView::_InitData(BRect frame, uint32 resizingMode, uint32 flags)
{
	// Views sit on whole pixels.
	fFrame = BRect(std::round(frame.left), std::round(frame.top), std::round(frame.right),
	    std::round(frame.bottom));
	fResizingMode = resizingMode;
	fFlags = flags;
	fViewColor = make_color(255, 255, 255);
	fHighColor = make_color(0, 0, 0);
	fLowColor = make_color(255, 255, 255);
	// be_plain_font is dereferenced, so it must exist before the first view is made.
	fFont = *be_plain_font;
}

BView::~BView()
{
	// RemoveChild() also runs the detach hooks, but in a destructor the calls for this view reach
	// BView's own versions, not a derived class's overrides. A window's top view has no parent and
	// is only unlinked.
	if (fParent != nullptr)
		fParent->RemoveChild(this);
	else if (fWindow != nullptr)
		_Unlink();
	while (!fChildren.empty()) {
		BView* child = fChildren.back();
		// The child leaves the list and loses its parent before it is deleted; otherwise its
		// destructor would call RemoveChild() on the list being emptied here.
		fChildren.pop_back();
		child->fParent = nullptr;
		if (child->fWindow != nullptr)
			child->_Unlink();
		delete child;
	}
}

BArchivable* BView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BView"))
		return nullptr;
	return new BView(archive);
}

status_t BView::Archive(BMessage* archive, bool deep) const
{
	status_t status = BHandler::Archive(archive, deep);
	if (status != B_OK)
		return status;
	archive->AddString("class", "BView");
	// The platform names the most derived class too, last, so that the
	// archive can be rebuilt as what it was (BArchivable may have named it
	// first already).
	std::string name = ClassName(this);
	if (name != "BView") {
		// Moves the name to the end by deleting its first entry and adding it again: a list of
		// "Derived", "BView" becomes "BView", "Derived".
		const char* found = nullptr;
		for (int32 i = 0;
		     HasClass(archive, name.c_str()) && archive->FindString("class", i, &found) == B_OK;
		     i++) {
			if (name == found) {
				archive->RemoveData("class", i);
				break;
			}
		}
		archive->AddString("class", name.c_str());
	}
	archive->AddRect("_frame", fFrame);
	archive->AddInt32("_resize_mode", static_cast<int32>(fResizingMode));
	archive->AddInt32("_flags", static_cast<int32>(fFlags));
	archive->AddInt32("_view_color", PackColor(fViewColor));
	archive->AddInt32("_high_color", PackColor(fHighColor));
	archive->AddInt32("_low_color", PackColor(fLowColor));
	archive->AddFloat("_font_size", fFont.Size());
	if (deep) {
		for (BView* child : fChildren) {
			BMessage childArchive;
			// A child that fails to archive is left out, and the call still returns B_OK.
			if (child->Archive(&childArchive, true) == B_OK)
				archive->AddMessage("_views", &childArchive);
		}
	}
	return B_OK;
}

// #pragma mark - hooks

void BView::AttachedToWindow() {}

void BView::AllAttached() {}

void BView::DetachedFromWindow() {}

void BView::AllDetached() {}

void BView::Draw(BRect) {}

void BView::MouseDown(BPoint) {}

void BView::MouseUp(BPoint) {}

void BView::MouseMoved(BPoint, uint32, const BMessage*) {}

void BView::KeyDown(const char*, int32) {}

void BView::KeyUp(const char*, int32) {}

void BView::FrameMoved(BPoint) {}

void BView::FrameResized(float, float) {}

void BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr)
		return;
	// Giving up the focus acts only when this view holds it, so it cannot take the focus from
	// another view.
	if (focus)
		fWindow->_SetFocus(this);
	else if (fWindow->fFocus == this)
		fWindow->_SetFocus(nullptr);
}

void BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

// #pragma mark - the tree

void BView::AddChild(BView* child, BView* before)
{
	// A refused child stays with the caller: null, this view itself, a view that already has a
	// parent, or the top view of a window.
	if (child == nullptr || child == this || child->fParent != nullptr ||
	    (child->fWindow != nullptr && child->fWindow->fTopView == child))
		return;
	// A view cannot become its own descendant.
	for (BView* ancestor = fParent; ancestor != nullptr; ancestor = ancestor->fParent) {
		if (ancestor == child)
			return;
	}
	// When `before` is not a child of this view, find() answers the end and the new child goes
	// last.
	auto position = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(before != nullptr ? position : fChildren.end(), child);
	// The parent is set before _Attach(), which uses it to choose the next handler.
	child->fParent = this;
	if (fWindow != nullptr) {
		child->_Attach(fWindow);
		child->_CallAllAttached();
		child->Invalidate();
	}
}

bool BView::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != this)
		return false;
	// The order matters: the area is invalidated while the child still has its window, both rounds
	// of hooks can still use that window, and only then does _Unlink() clear it.
	if (fWindow != nullptr) {
		child->_InvalidateInParent();
		child->_Detach();
		child->_CallAllDetached();
		child->_Unlink();
	}
	fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
	// The child is not deleted; it now belongs to the caller, or to a destructor already under
	// way.
	child->fParent = nullptr;
	return true;
}

bool BView::RemoveSelf()
{
	return fParent != nullptr && fParent->RemoveChild(this);
}

BView* BView::ChildAt(int32 index) const
{
	if (index < 0 || static_cast<size_t>(index) >= fChildren.size())
		return nullptr;
	return fChildren[static_cast<size_t>(index)];
}

BView* BView::NextSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	const std::vector<BView*>& siblings = fParent->fChildren;
	auto found = std::find(siblings.begin(), siblings.end(), this);
	return found != siblings.end() && found + 1 != siblings.end() ? *(found + 1) : nullptr;
}

BView* BView::PreviousSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	const std::vector<BView*>& siblings = fParent->fChildren;
	auto found = std::find(siblings.begin(), siblings.end(), this);
	return found != siblings.end() && found != siblings.begin() ? *(found - 1) : nullptr;
}

BView* BView::FindView(const char* name) const
{
	// An empty name finds nothing, even though views may have empty names. The search takes the
	// view itself first, then each child's subtree in order.
	if (name == nullptr || name[0] == '\0')
		return nullptr;
	if (strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

void BView::_Attach(BWindow* window)
{
	fWindow = window;
	window->AddHandler(this);
	// Messages a view does not handle go to its parent, and from the top view to the window.
	SetNextHandler(fParent != nullptr ? static_cast<BHandler*>(fParent) : window);
	// A parent's hook runs before those of its children, so a child that adopts the parent's
	// colour sees the one the parent has just settled on.
	AttachedToWindow();
	// By index: AttachedToWindow() may add children, which are attached then.
	for (size_t i = 0; i < fChildren.size(); i++) {
		// A child added in the hook was already attached by AddChild(), because fWindow is set by
		// then; attaching it again would run its hooks twice.
		if (fChildren[i]->fWindow != window)
			fChildren[i]->_Attach(window);
	}
}

void BView::_CallAllAttached()
{
	// Children come before their parent, so AllAttached() runs when everything below the view has
	// been told.
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAllAttached();
	AllAttached();
}

void BView::_Detach()
{
	// fWindow is still set here and in _CallAllDetached(), so the hooks can reach the window.
	DetachedFromWindow();
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_Detach();
}

void BView::_CallAllDetached()
{
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAllDetached();
	AllDetached();
}

void BView::_Unlink()
{
	// Takes the subtree out of the window without calling the hooks, which is why the destructor
	// can use it on its own. The window has to drop the view before the pointer to it is cleared.
	for (BView* child : fChildren)
		child->_Unlink();
	if (fWindow != nullptr) {
		fWindow->_ForgetView(this);
		fWindow->RemoveHandler(this);
	}
	SetNextHandler(nullptr);
	fWindow = nullptr;
}

// #pragma mark - visibility and geometry

void BView::Show()
{
	// A Show() too many is ignored and not saved up against a later Hide().
	if (fHiddenLevel <= 0)
		return;
	fHiddenLevel--;
	if (fHiddenLevel == 0)
		_InvalidateInParent();
}

void BView::Hide()
{
	// Calls nest: after two Hide() calls the view appears only at the second Show(). Only the
	// first one repaints and looks at the focus, since later ones change nothing on the screen.
	fHiddenLevel++;
	if (fHiddenLevel != 1 || fWindow == nullptr)
		return;
	_InvalidateInParent();
	// Nothing hidden keeps the focus or the mouse.
	BView* focus = fWindow->fFocus;
	// Walks up from the focus view, so the focus is dropped both when this view holds it and when
	// a view inside it does.
	for (BView* view = focus; view != nullptr; view = view->fParent) {
		if (view == this) {
			focus->MakeFocus(false);
			break;
		}
	}
}

bool BView::IsHidden() const
{
	return IsHidden(nullptr) || (fWindow != nullptr && fWindow->IsHidden());
}

bool BView::IsHidden(const BView* lookingFrom) const
{
	// The walk stops short of `lookingFrom`, whose own hidden state does not count; null goes up
	// to the root.
	for (const BView* view = this; view != nullptr && view != lookingFrom; view = view->fParent) {
		if (view->fHiddenLevel > 0)
			return true;
	}
	return false;
}

BRect BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BView::MoveTo(BPoint where)
{
	_SetFrame(fFrame.OffsetToCopy(std::round(where.x), std::round(where.y)));
}

void BView::MoveBy(float dx, float dy)
{
	_SetFrame(fFrame.OffsetByCopy(std::round(dx), std::round(dy)));
}

void BView::ResizeTo(float width, float height)
{
	BRect frame = fFrame;
	// The width is the distance between inclusive edges, so a width of 99 covers 100 pixel
	// columns.
	frame.right = frame.left + std::round(width);
	frame.bottom = frame.top + std::round(height);
	_SetFrame(frame);
}

void BView::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}

void BView::_SetFrame(BRect frame)
{
	// An unchanged frame stops here, so children are not laid out again and no hook runs.
	if (frame == fFrame)
		return;
	BRect old = fFrame;
	// Invalidates twice, before and after the change, so that both the place left behind and the
	// new one are repainted.
	_InvalidateInParent();
	fFrame = frame;
	_InvalidateInParent();
	float dx = frame.Width() - old.Width();
	float dy = frame.Height() - old.Height();
	if (dx != 0 || dy != 0) {
		// Children follow a change of size only; a plain move carries them along, since their
		// frames are relative to this view.
		for (size_t i = 0; i < fChildren.size(); i++)
			fChildren[i]->_ParentResized(dx, dy);
	}
	// The hooks run after the children have their new frames, and only for an attached view that
	// asked for them with B_FRAME_EVENTS.
	if ((fFlags & B_FRAME_EVENTS) == 0 || fWindow == nullptr)
		return;
	if (frame.LeftTop() != old.LeftTop())
		FrameMoved(frame.LeftTop());
	if (dx != 0 || dy != 0)
		FrameResized(frame.Width(), frame.Height());
}

void BView::_ParentResized(float dx, float dy)
{
	// How far an edge moves when it keeps its distance to a parent edge.
	auto shift = [](uint32 rule, float delta) -> float {
		switch (rule) {
			case 3: // bottom
			case 4: // right
				return delta;
			case 5: // centre
				// Rounding keeps the view on whole pixels: a parent 5 wider moves it by 3. When
				// both edges use this rule they move alike and the size stays.
				return std::round(delta / 2);
			default: // top, left, none
				return 0;
		}
	};
	// Each edge has four bits naming the parent edge it follows: top, left, bottom, right from the
	// high end down. For 0x1234, when the parent grows by 40 and 20, top and left stay, bottom
	// moves by 20 and right by 40, so the view grows along.
	uint32 mode = fResizingMode;
	BRect frame = fFrame;
	frame.top += shift((mode >> 12) & 0xf, dy);
	frame.left += shift((mode >> 8) & 0xf, dx);
	frame.bottom += shift((mode >> 4) & 0xf, dy);
	frame.right += shift(mode & 0xf, dx);
	_SetFrame(frame);
}

BPoint BView::ConvertToParent(BPoint point) const
{
	return point + fFrame.LeftTop();
}

void BView::ConvertToParent(BPoint* point) const
{
	*point = ConvertToParent(*point);
}

BRect BView::ConvertToParent(BRect rect) const
{
	return rect.OffsetByCopy(fFrame.left, fFrame.top);
}

void BView::ConvertToParent(BRect* rect) const
{
	*rect = ConvertToParent(*rect);
}

BPoint BView::ConvertFromParent(BPoint point) const
{
	return point - fFrame.LeftTop();
}

void BView::ConvertFromParent(BPoint* point) const
{
	*point = ConvertFromParent(*point);
}

BRect BView::ConvertFromParent(BRect rect) const
{
	return rect.OffsetByCopy(-fFrame.left, -fFrame.top);
}

void BView::ConvertFromParent(BRect* rect) const
{
	*rect = ConvertFromParent(*rect);
}

BPoint BView::ConvertToScreen(BPoint point) const
{
	// Without a window there is no place on the screen, and the point comes back unchanged.
	if (fWindow == nullptr)
		return point;
	return fWindow->ConvertToScreen(point + _OffsetInWindow());
}

void BView::ConvertToScreen(BPoint* point) const
{
	*point = ConvertToScreen(*point);
}

BRect BView::ConvertToScreen(BRect rect) const
{
	// Only the corner is converted; the rectangle keeps its size.
	BPoint leftTop = ConvertToScreen(rect.LeftTop());
	return rect.OffsetToCopy(leftTop.x, leftTop.y);
}

void BView::ConvertToScreen(BRect* rect) const
{
	*rect = ConvertToScreen(*rect);
}

BPoint BView::ConvertFromScreen(BPoint point) const
{
	if (fWindow == nullptr)
		return point;
	return fWindow->ConvertFromScreen(point) - _OffsetInWindow();
}

void BView::ConvertFromScreen(BPoint* point) const
{
	*point = ConvertFromScreen(*point);
}

BRect BView::ConvertFromScreen(BRect rect) const
{
	BPoint leftTop = ConvertFromScreen(rect.LeftTop());
	return rect.OffsetToCopy(leftTop.x, leftTop.y);
}

void BView::ConvertFromScreen(BRect* rect) const
{
	*rect = ConvertFromScreen(*rect);
}

BPoint BView::_OffsetInWindow() const
{
	BPoint offset;
	// Adds the view's own corner and those of all its ancestors: a view at (10, 5) in one at (3,
	// 24), itself in a top view at (0, 0), starts at (13, 29) in the window.
	for (const BView* view = this; view != nullptr; view = view->fParent)
		offset += view->fFrame.LeftTop();
	return offset;
}

void BView::ConstrainClippingRegion(BRegion* region)
{
	fConstrained = region != nullptr;
	// Only the region's bounding rectangle is kept, so separate pieces also let drawing through
	// between them. Null lifts the constraint.
	fConstraint = region != nullptr ? region->Frame() : BRect();
}

BRect BView::_ClipInWindow() const
{
	BPoint offset = _OffsetInWindow();
	// Works in window coordinates and intersects the bounds, the constraint, each ancestor's
	// bounds and the window's update clip. When they share nothing the result is not valid, so
	// callers test it before they draw.
	BRect clip = Bounds().OffsetByCopy(offset.x, offset.y);
	if (fConstrained)
		clip = clip & fConstraint.OffsetByCopy(offset.x, offset.y);
	for (const BView* view = fParent; view != nullptr; view = view->fParent) {
		BPoint parentOffset = view->_OffsetInWindow();
		clip = clip & view->Bounds().OffsetByCopy(parentOffset.x, parentOffset.y);
	}
	if (fWindow != nullptr)
		clip = clip & fWindow->_UpdateClip();
	return clip;
}

void BView::_InvalidateInParent()
{
	if (fWindow == nullptr)
		return;
	// The frame is in the parent's coordinates, so the parent's offset is the one to add; a top
	// view's frame is already in the window's.
	BPoint offset = fParent != nullptr ? fParent->_OffsetInWindow() : BPoint();
	fWindow->_Invalidate(fFrame.OffsetByCopy(offset.x, offset.y));
}

// #pragma mark - colours and fonts

void BView::SetViewColor(rgb_color color)
{
	// Set before the comparison, so that choosing the colour the view already has still keeps it
	// from adopting the parent's.
	fViewColorSet = true;
	if (color == fViewColor)
		return;
	fViewColor = color;
	Invalidate();
}

void BView::SetHighColor(rgb_color color)
{
	fHighColor = color;
}

void BView::SetLowColor(rgb_color color)
{
	fLowColor = color;
}

rgb_color BView::_ParentViewColor() const
{
	// Transparent ancestors are skipped, as what shows through them is the colour further up; with
	// none left, the panel colour is used.
	for (const BView* view = fParent; view != nullptr; view = view->fParent) {
		if (view->fViewColor != B_TRANSPARENT_COLOR)
			return view->fViewColor;
	}
	return ui_color(B_PANEL_BACKGROUND_COLOR);
}

void BView::_AdoptParentColors()
{
	if (fViewColorSet)
		return;
	// Assigned without SetViewColor(), which would mark the colour as chosen; this way the view
	// adopts again when it is attached under another parent.
	fViewColor = _ParentViewColor();
	fLowColor = fViewColor;
}

void BView::SetFont(const BFont* font, uint32 mask)
{
	if (font == nullptr)
		return;
	// A partial mask copies just the size, the face or both, and leaves the rest of the view's
	// font alone.
	if ((mask & B_FONT_ALL) == B_FONT_ALL) {
		fFont = *font;
	} else {
		if ((mask & B_FONT_SIZE) != 0)
			fFont.SetSize(font->Size());
		if ((mask & (B_FONT_FACE | B_FONT_FAMILY_AND_STYLE)) != 0)
			fFont.SetFace(font->Face());
	}
	Invalidate();
}

void BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}

void BView::SetFontSize(float size)
{
	fFont.SetSize(size);
	Invalidate();
}

float BView::StringWidth(const char* text) const
{
	return fFont.StringWidth(text);
}

float BView::StringWidth(const char* text, int32 length) const
{
	return fFont.StringWidth(text, length);
}

void BView::GetFontHeight(font_height* height) const
{
	fFont.GetHeight(height);
}

// #pragma mark - drawing

bool BView::_CanDraw() const
{
	return fWindow != nullptr && fWindow->fCanvas != nullptr && !IsHidden(nullptr);
}

void BView::_Drawn(BRect windowRect)
{
	// Drawing outside a redraw reports its area to the window call by call; during a redraw the
	// calls stay silent.
	if (!fWindow->fInRedraw)
		fWindow->_Drawn(windowRect);
}

rgb_color BView::_PatternColor(const pattern& fill) const
{
	bool allHigh = true;
	bool allLow = true;
	for (uint8 row : fill.data) {
		allHigh = allHigh && row == 0xff;
		allLow = allLow && row == 0;
	}
	// Only a pattern of all zero rows gives the low colour. A mixed one counts as high, so
	// StrokeLine(), which has one colour for the whole line, draws it solid in the high colour.
	return allLow && !allHigh ? fLowColor : fHighColor;
}

void BView::_FillPattern(BRect windowRect, const pattern& fill)
{
	platform::Painter& painter = fWindow->fCanvas->GetPainter();
	BRect clip = _ClipInWindow();
	BRect area = windowRect & clip;
	if (!area.IsValid())
		return;
	// The painter belongs to the window's canvas and is shared by its views, so each drawing call
	// sets its own clip first.
	painter.SetClip(clip);
	bool solid = true;
	// Rows that alternate between 0xff and 0 are not solid and take the slower way below.
	for (uint8 row : fill.data)
		solid = solid && (row == 0xff || row == 0) && row == fill.data[0];
	if (solid) {
		painter.FillRect(windowRect, _PatternColor(fill), fDrawingMode);
	} else {
		// Pattern bits are fixed to the window, one run of pixels at a time.
		int32 left = static_cast<int32>(std::ceil(area.left));
		int32 right = static_cast<int32>(std::floor(area.right));
		int32 top = static_cast<int32>(std::ceil(area.top));
		int32 bottom = static_cast<int32>(std::floor(area.bottom));
		for (int32 y = top; y <= bottom; y++) {
			uint8 bits = fill.data[y & 7];
			int32 runStart = left;
			// Runs one step past the right edge so that the last run is painted too. For bits 0xf0
			// from 0 to 7, the change at 4 paints 0 to 3 in the high colour and the step at 8
			// paints 4 to 7 in the low one.
			for (int32 x = left; x <= right + 1; x++) {
				bool high = x <= right && (bits & (0x80 >> (x & 7))) != 0;
				bool runHigh = (bits & (0x80 >> (runStart & 7))) != 0;
				if (x <= right && high == runHigh)
					continue;
				painter.FillRect(
				    BRect(runStart, y, x - 1, y), runHigh ? fHighColor : fLowColor, fDrawingMode);
				runStart = x;
			}
		}
	}
	_Drawn(area);
}

void BView::FillRect(BRect rect, pattern fill)
{
	if (!_CanDraw() || !rect.IsValid())
		return;
	BPoint offset = _OffsetInWindow();
	_FillPattern(rect.OffsetByCopy(offset.x, offset.y), fill);
}

void BView::StrokeRect(BRect rect, pattern fill)
{
	if (!rect.IsValid())
		return;
	// Each side is a rectangle without extent in one direction, which with inclusive edges is one
	// pixel thick. The pen does not move.
	FillRect(BRect(rect.left, rect.top, rect.right, rect.top), fill);
	FillRect(BRect(rect.left, rect.bottom, rect.right, rect.bottom), fill);
	FillRect(BRect(rect.left, rect.top, rect.left, rect.bottom), fill);
	FillRect(BRect(rect.right, rect.top, rect.right, rect.bottom), fill);
}

void BView::StrokeLine(BPoint to, pattern fill)
{
	StrokeLine(fPenLocation, to, fill);
}

void BView::StrokeLine(BPoint from, BPoint to, pattern fill)
{
	// The pen moves even if nothing can be drawn, so a chain of lines keeps its place in a hidden
	// view.
	fPenLocation = to;
	if (!_CanDraw())
		return;
	BPoint offset = _OffsetInWindow();
	BRect clip = _ClipInWindow();
	if (!clip.IsValid())
		return;
	platform::Painter& painter = fWindow->fCanvas->GetPainter();
	painter.SetClip(clip);
	painter.StrokeLine(from + offset, to + offset, _PatternColor(fill), fDrawingMode);
	BRect extent(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
	    std::max(from.y, to.y));
	_Drawn(extent.OffsetByCopy(offset.x, offset.y) & clip);
}

void BView::DrawString(const char* text)
{
	DrawString(text, fPenLocation);
}

void BView::DrawString(const char* text, BPoint where)
{
	if (text == nullptr)
		return;
	DrawString(text, static_cast<int32>(strlen(text)), where);
}

void BView::DrawString(const char* text, int32 length, BPoint where)
{
	// An empty string still moves the pen to `where`, though the overload without a length returns
	// before that on null.
	if (text == nullptr || length <= 0) {
		fPenLocation = where;
		return;
	}
	// Cuts the length at a terminator, so a count larger than the string does not read past its
	// end.
	length = static_cast<int32>(strnlen(text, static_cast<size_t>(length)));
	float width = fFont.StringWidth(text, length);
	fPenLocation = where + BPoint(width, 0);
	if (!_CanDraw())
		return;
	BPoint offset = _OffsetInWindow();
	BRect clip = _ClipInWindow();
	if (!clip.IsValid())
		return;
	platform::Painter& painter = fWindow->fCanvas->GetPainter();
	painter.SetClip(clip);
	painter.DrawString(text, length, where + offset, fFont, fHighColor, fDrawingMode);
	font_height height;
	fFont.GetHeight(&height);
	// `where` lies on the baseline, so the touched area reaches up by the ascent and down by the
	// descent.
	BRect extent(where.x, where.y - height.ascent, where.x + width, where.y + height.descent);
	_Drawn(extent.OffsetByCopy(offset.x, offset.y) & clip);
}

void BView::DrawBitmap(const BBitmap* bitmap)
{
	DrawBitmap(bitmap, fPenLocation);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
	if (bitmap == nullptr)
		return;
	BRect bounds = bitmap->Bounds();
	// The target has the bitmap's own size, so nothing is scaled.
	DrawBitmap(bitmap, bounds, bounds.OffsetToCopy(where.x, where.y));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect dest)
{
	if (bitmap == nullptr)
		return;
	DrawBitmap(bitmap, bitmap->Bounds(), dest);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect dest)
{
	if (bitmap == nullptr || !bitmap->IsValid() || !source.IsValid() || !dest.IsValid() ||
	    !_CanDraw())
		return;
	BPoint offset = _OffsetInWindow();
	BRect clip = _ClipInWindow();
	if (!clip.IsValid())
		return;
	platform::Painter& painter = fWindow->fCanvas->GetPainter();
	painter.SetClip(clip);
	BRect windowDest = dest.OffsetByCopy(offset.x, offset.y);
	painter.DrawBitmap(bitmap, source, windowDest, fDrawingMode);
	_Drawn(windowDest & clip);
}

void BView::Invalidate()
{
	Invalidate(Bounds());
}

void BView::Invalidate(BRect rect)
{
	if (fWindow == nullptr || !rect.IsValid())
		return;
	BPoint offset = _OffsetInWindow();
	BRect area = rect.OffsetByCopy(offset.x, offset.y);
	// Starts with the view itself and cuts the area to each ancestor's bounds, so parts that lie
	// outside a parent cause no repaint.
	for (const BView* view = this; view != nullptr; view = view->fParent) {
		BPoint viewOffset = view->_OffsetInWindow();
		area = area & view->Bounds().OffsetByCopy(viewOffset.x, viewOffset.y);
	}
	fWindow->_Invalidate(area);
}

// #pragma mark - input

void BView::GetMouse(BPoint* location, uint32* buttons, bool)
{
	// Reads the position and buttons the window last recorded and ignores the third parameter.
	// Without a window it answers (0, 0) and no buttons.
	BPoint where;
	uint32 held = 0;
	if (fWindow != nullptr) {
		where = fWindow->fMousePoint - _OffsetInWindow();
		held = fWindow->fMouseButtons;
	}
	if (location != nullptr)
		*location = where;
	if (buttons != nullptr)
		*buttons = held;
}

void BView::SetMouseEventMask(uint32 mask, uint32)
{
	// Keeps the mask only; the options in the second parameter are not used.
	fEventMask = mask;
}

bool BView::IsFocus() const
{
	return fWindow != nullptr && fWindow->fFocus == this;
}
