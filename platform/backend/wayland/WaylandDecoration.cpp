#include "WaylandDecoration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <AppDefs.h>
#include <Font.h>
#include <InterfaceDefs.h>

#include <interface/Canvas.h>

#include "WaylandConnection.h"
#include "WaylandWindow.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

// The frame's measures, in units.
constexpr float kBorder = 5;   // the border around the canvas
constexpr float kTabInset = 4; // above and below the title
constexpr float kMinTabHeight = 18;
constexpr float kCloseInset = 5; // around the close box
constexpr float kTitleInset = 8; // before the title without a close box, and after it
constexpr float kTitleGap = 6;   // between the close box and the title
constexpr const char* kEllipsis = "\xE2\x80\xA6";

constexpr uint32 kOpaque = 0xFF000000;

// A one-unit ring inside `frame`: its top and left edges in one colour,
// its bottom and right in another, as light falling from the top left.
void StrokeBevel(Painter& painter, BRect frame, rgb_color topLeft, rgb_color bottomRight)
{
	painter.StrokeLine(
	    BPoint(frame.left, frame.bottom), BPoint(frame.left, frame.top), topLeft, B_OP_COPY);
	painter.StrokeLine(
	    BPoint(frame.left, frame.top), BPoint(frame.right, frame.top), topLeft, B_OP_COPY);
	painter.StrokeLine(
	    BPoint(frame.right, frame.top), BPoint(frame.right, frame.bottom), bottomRight, B_OP_COPY);
	painter.StrokeLine(BPoint(frame.left, frame.bottom), BPoint(frame.right, frame.bottom),
	    bottomRight, B_OP_COPY);
}

// The title, cut at a character and ended by an ellipsis where it is wider
// than `room`.
BString FittedTitle(const BString& title, float room)
{
	if (be_bold_font->StringWidth(title.String()) <= room)
		return title;
	std::string text = title.String();
	while (!text.empty()) {
		size_t cut = text.size() - 1;
		while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
			cut--;
		text.resize(cut);
		const std::string shown = text + kEllipsis;
		if (be_bold_font->StringWidth(shown.c_str()) <= room)
			return BString(shown.c_str());
	}
	return BString();
}

} // namespace

// #pragma mark - Decoration

Decoration::~Decoration()
{
	Detach();
}

bool Decoration::Titled(const NativeWindowSpec& spec)
{
	if (spec.role != WindowRole::kNormal && spec.role != WindowRole::kAlert)
		return false;
	if (spec.feel == B_MODAL_ALL_WINDOW_FEEL || spec.feel == B_FLOATING_ALL_WINDOW_FEEL)
		return false;
	switch (spec.look) {
		case B_TITLED_WINDOW_LOOK:
		case B_DOCUMENT_WINDOW_LOOK:
		case B_MODAL_WINDOW_LOOK:
		case B_FLOATING_WINDOW_LOOK:
			return true;
		default:
			return false;
	}
}

bool Decoration::Closable(const NativeWindowSpec& spec)
{
	if (spec.role == WindowRole::kMenu || spec.role == WindowRole::kStatusIcon)
		return false;
	return spec.role == WindowRole::kAlert || (spec.flags & B_NOT_CLOSABLE) == 0;
}

void Decoration::Attach(zxdg_decoration_manager_v1* manager, xdg_toplevel* toplevel, bool titled)
{
	Detach();
	fTitled = titled;
	fServerSide = false;
	fPendingServerSide = false;
	if (manager == nullptr || toplevel == nullptr)
		return;
	static const zxdg_toplevel_decoration_v1_listener listener = {&Decoration::_Mode};
	fObject = zxdg_decoration_manager_v1_get_toplevel_decoration(manager, toplevel);
	zxdg_toplevel_decoration_v1_add_listener(fObject, &listener, this);
	// A window without a title look asks for no decorations: the
	// compositor's would put a title bar on a borderless window.
	zxdg_toplevel_decoration_v1_set_mode(
	    fObject, titled ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
	                    : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
	// Until the compositor answers, the window is as asked: its first
	// sizes are then those of a window without a frame of its own.
	fServerSide = titled;
	fPendingServerSide = titled;
}

void Decoration::Detach()
{
	if (fObject != nullptr)
		zxdg_toplevel_decoration_v1_destroy(fObject);
	fObject = nullptr;
}

bool Decoration::Configured()
{
	const bool ownBefore = OwnFrame();
	fServerSide = fPendingServerSide;
	return OwnFrame() != ownBefore;
}

void Decoration::_Mode(void* data, zxdg_toplevel_decoration_v1* /*decoration*/, uint32 mode)
{
	// Takes effect with the toplevel's configure that follows.
	static_cast<Decoration*>(data)->fPendingServerSide =
	    mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}

// #pragma mark - DrawnFrame

DrawnFrame::DrawnFrame()
{
	_Measure();
}

DrawnFrame::~DrawnFrame() = default;

bool DrawnFrame::SetTitle(const BString& title)
{
	if (title == fTitle)
		return false;
	fTitle = title;
	_Measure();
	return true;
}

bool DrawnFrame::SetActive(bool active)
{
	if (active == fActive)
		return false;
	fActive = active;
	fStale = true;
	return true;
}

bool DrawnFrame::SetClosable(bool closable)
{
	if (closable == fClosable)
		return false;
	fClosable = closable;
	fCloseArmed = fCloseArmed && closable;
	_Measure();
	return true;
}

bool DrawnFrame::SetScale(int32 scale)
{
	scale = std::max<int32>(scale, 1);
	if (scale == fScale)
		return false;
	fScale = scale;
	_Measure();
	return true;
}

bool DrawnFrame::SetContentSize(int32 width, int32 height)
{
	width = std::max<int32>(width, 0);
	height = std::max<int32>(height, 0);
	if (width == fContentWidth && height == fContentHeight)
		return false;
	fContentWidth = width;
	fContentHeight = height;
	_Measure();
	return true;
}

int32 DrawnFrame::Left() const
{
	return static_cast<int32>(fMetrics.border) * fScale;
}

int32 DrawnFrame::Top() const
{
	// The tab's last row is the border's first.
	return static_cast<int32>(fMetrics.tabHeight - 1 + fMetrics.border) * fScale;
}

int32 DrawnFrame::Width() const
{
	return fContentWidth + 2 * Left();
}

int32 DrawnFrame::Height() const
{
	return Top() + fContentHeight + Left();
}

BRect DrawnFrame::_ToDevice(BRect units) const
{
	const float scale = static_cast<float>(fScale);
	return BRect(units.left * scale, units.top * scale, (units.right + 1) * scale - 1,
	    (units.bottom + 1) * scale - 1);
}

BRect DrawnFrame::Tab() const
{
	return _ToDevice(BRect(0, 0, fMetrics.tabWidth - 1, fMetrics.tabHeight - 1));
}

BRect DrawnFrame::Body() const
{
	const float top = (fMetrics.tabHeight - 1) * static_cast<float>(fScale);
	return BRect(0, top, static_cast<float>(Width() - 1), static_cast<float>(Height() - 1));
}

void DrawnFrame::_Measure()
{
	Metrics metrics;
	font_height height;
	be_bold_font->GetHeight(&height);
	const float text = std::ceil(height.ascent + height.descent);
	metrics.border = kBorder;
	metrics.tabHeight = std::max(kMinTabHeight, text + 2 * kTabInset);
	// The tab's own rows end one above the border's first.
	const float inside = metrics.tabHeight - 1;
	const float side = inside - 2 * kCloseInset;
	const float closeTop = std::floor((inside - side) / 2);
	metrics.closeBox = BRect(kCloseInset, closeTop, kCloseInset + side - 1, closeTop + side - 1);
	metrics.titleLeft = fClosable ? metrics.closeBox.right + 1 + kTitleGap : kTitleInset;
	metrics.baseline = std::round((inside - text) / 2 + height.ascent);
	// The tab is as wide as its title, and never wider than the window.
	const float width =
	    static_cast<float>(fContentWidth) / static_cast<float>(fScale) + 2 * kBorder;
	const float room = std::max(0.0f, width - metrics.titleLeft - kTitleInset);
	metrics.title = FittedTitle(fTitle, room);
	const float wanted = std::ceil(
	    metrics.titleLeft + be_bold_font->StringWidth(metrics.title.String()) + kTitleInset);
	metrics.tabWidth = std::min(width, wanted);
	fMetrics = metrics;
	fStale = true;
}

DrawnFrame::Part DrawnFrame::PartAt(BPoint where) const
{
	const BRect content(static_cast<float>(Left()), static_cast<float>(Top()),
	    static_cast<float>(Left() + fContentWidth - 1),
	    static_cast<float>(Top() + fContentHeight - 1));
	if (fContentWidth > 0 && fContentHeight > 0 && content.Contains(where))
		return Part::kContent;
	if (Body().Contains(where))
		return Part::kBorder;
	if (!Tab().Contains(where))
		return Part::kNone;
	if (fClosable && _ToDevice(fMetrics.closeBox).Contains(where))
		return Part::kCloseBox;
	return Part::kTab;
}

// #pragma mark - drawing

void DrawnFrame::Draw(uint32* target, const uint32* content)
{
	const int32 width = Width();
	const int32 height = Height();
	if (width <= 0 || height <= 0)
		return;
	if (fStale || !fPixels || fPixels->Width() != width || fPixels->Height() != height)
		_Paint();
	// The frame's rows above and below the canvas, then the rows beside it;
	// the canvas shows opaque whatever its alpha.
	const uint32* frame = fPixels->Pixels();
	const size_t stride = static_cast<size_t>(width);
	const int32 left = Left();
	const int32 top = Top();
	memcpy(target, frame, stride * static_cast<size_t>(top) * sizeof(uint32));
	const size_t below = static_cast<size_t>(top + fContentHeight) * stride;
	memcpy(target + below, frame + below,
	    stride * static_cast<size_t>(height - top - fContentHeight) * sizeof(uint32));
	for (int32 y = 0; y < fContentHeight; y++) {
		const size_t row = static_cast<size_t>(top + y) * stride;
		uint32* out = target + row;
		memcpy(out, frame + row, static_cast<size_t>(left) * sizeof(uint32));
		const uint32* in = content + static_cast<size_t>(y) * static_cast<size_t>(fContentWidth);
		for (int32 x = 0; x < fContentWidth; x++)
			out[left + x] = in[x] | kOpaque;
		const size_t right = static_cast<size_t>(left + fContentWidth);
		memcpy(out + right, frame + row + right, (stride - right) * sizeof(uint32));
	}
}

void DrawnFrame::_Paint()
{
	const int32 width = Width();
	const int32 height = Height();
	if (!fPixels)
		fPixels = Canvas::Create(width, height, fScale);
	else if (fPixels->Width() != width || fPixels->Height() != height || fPixels->Scale() != fScale)
		fPixels = Canvas::Create(width, height, fScale);
	Painter& painter = fPixels->GetPainter();
	const float units = static_cast<float>(fScale);
	const BRect all(
	    0, 0, static_cast<float>(width) / units - 1, static_cast<float>(height) / units - 1);
	painter.SetClip(all);
	// Beside the tab the desktop shows through.
	painter.FillBackdrop(BRect(0, 0, all.right, fMetrics.tabHeight - 2), make_color(0, 0, 0, 0));
	_PaintBorder(painter, BRect(0, fMetrics.tabHeight - 1, all.right, all.bottom));
	_PaintTab(painter);
	fStale = false;
}

void DrawnFrame::_PaintBorder(Painter& painter, BRect frame)
{
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	const rgb_color dark = tint_color(panel, B_DARKEN_4_TINT);
	const rgb_color light = tint_color(panel, B_LIGHTEN_MAX_TINT);
	const rgb_color shadow = tint_color(panel, B_DARKEN_2_TINT);
	painter.FillRect(frame, panel, B_OP_COPY);
	// An outline, a raised edge, and the canvas set into the frame.
	painter.StrokeRect(frame, dark, B_OP_COPY);
	frame.InsetBy(1, 1);
	StrokeBevel(painter, frame, light, shadow);
	frame.InsetBy(fMetrics.border - 2, fMetrics.border - 2);
	StrokeBevel(painter, frame, shadow, light);
}

void DrawnFrame::_PaintTab(Painter& painter)
{
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	const rgb_color tab = ui_color(fActive ? B_WINDOW_TAB_COLOR : B_WINDOW_INACTIVE_TAB_COLOR);
	const rgb_color dark = tint_color(panel, B_DARKEN_4_TINT);
	const rgb_color light = tint_color(tab, B_LIGHTEN_2_TINT);
	const rgb_color shadow = tint_color(tab, B_DARKEN_2_TINT);
	// The tab's own rows; its last is the border's outline.
	BRect frame(0, 0, fMetrics.tabWidth - 1, fMetrics.tabHeight - 2);
	painter.FillRect(frame, tab, B_OP_COPY);
	painter.StrokeLine(
	    BPoint(frame.left, frame.bottom), BPoint(frame.left, frame.top), dark, B_OP_COPY);
	painter.StrokeLine(
	    BPoint(frame.left, frame.top), BPoint(frame.right, frame.top), dark, B_OP_COPY);
	painter.StrokeLine(
	    BPoint(frame.right, frame.top), BPoint(frame.right, frame.bottom), dark, B_OP_COPY);
	frame.InsetBy(1, 1);
	frame.bottom += 1;
	StrokeBevel(painter, frame, light, shadow);

	if (fClosable) {
		// A small raised square set into the tab; pressed, it sinks.
		BRect box = fMetrics.closeBox;
		StrokeBevel(painter, box, shadow, light);
		box.InsetBy(1, 1);
		const bool pressed = fPressed == Part::kCloseBox && fCloseArmed;
		StrokeBevel(painter, box, pressed ? shadow : light, pressed ? light : shadow);
		box.InsetBy(1, 1);
		painter.FillRect(
		    box, tint_color(tab, pressed ? B_DARKEN_1_TINT : B_LIGHTEN_1_TINT), B_OP_COPY);
	}

	const BString& title = fMetrics.title;
	if (title.Length() == 0)
		return;
	const BRect clip = painter.Clip();
	painter.SetClip(BRect(fMetrics.titleLeft, 1, fMetrics.tabWidth - 2, fMetrics.tabHeight - 2));
	painter.DrawString(title.String(), title.Length(),
	    BPoint(fMetrics.titleLeft, fMetrics.baseline), *be_bold_font,
	    ui_color(fActive ? B_WINDOW_TEXT_COLOR : B_WINDOW_INACTIVE_TEXT_COLOR), B_OP_OVER);
	painter.SetClip(clip);
}

// #pragma mark - pointer

DrawnFrame::Action DrawnFrame::_ToContent(BPoint* where, Part part)
{
	fInContent = part == Part::kContent;
	where->x -= static_cast<float>(Left());
	where->y -= static_cast<float>(Top());
	return Action::kContent;
}

DrawnFrame::Action DrawnFrame::Pointer(uint32 what, BPoint* where, uint32 buttons)
{
	const Part part = PartAt(*where);
	// A press with nothing held before starts a gesture, which the part it
	// began on keeps until every button is up. A compositor that took the
	// pointer away (to move the window) sends no release: a move with no
	// button held ends the gesture too.
	Action lost = Action::kNone;
	if (what == B_MOUSE_MOVED && buttons == 0 && fPressed != Part::kNone) {
		lost = fCloseArmed ? Action::kRedraw : Action::kNone;
		fPressed = Part::kNone;
		fCloseArmed = false;
	}
	const bool first = what == B_MOUSE_DOWN && (buttons & (buttons - 1)) == 0;
	if (first) {
		fPressed = part;
		fPrimary = buttons == B_PRIMARY_MOUSE_BUTTON;
	}

	switch (fPressed) {
		case Part::kContent: {
			// The views keep the pointer until the last button is up, as
			// anywhere on the screen.
			Action action = _ToContent(where, part);
			if (what == B_MOUSE_UP && buttons == 0)
				fPressed = Part::kNone;
			return action;
		}
		case Part::kCloseBox: {
			// Only the primary button clicks it; the box looks pressed
			// while the pointer is over it.
			const bool over = fPrimary && part == Part::kCloseBox;
			if (what == B_MOUSE_UP && buttons == 0) {
				fPressed = Part::kNone;
				const bool was = fCloseArmed;
				fCloseArmed = false;
				fStale = fStale || was;
				if (over)
					return Action::kClose;
				return was ? Action::kRedraw : Action::kNone;
			}
			if (over == fCloseArmed)
				return Action::kNone;
			fCloseArmed = over;
			fStale = true;
			return Action::kRedraw;
		}
		case Part::kTab:
			if (what == B_MOUSE_UP && buttons == 0)
				fPressed = Part::kNone;
			return first && fPrimary ? Action::kMove : Action::kNone;
		case Part::kBorder:
		case Part::kNone:
			if (fPressed != Part::kNone) {
				if (what == B_MOUSE_UP && buttons == 0)
					fPressed = Part::kNone;
				return Action::kNone;
			}
			break;
	}
	// No gesture: the views have the pointer over the canvas, and hear it
	// once more as it leaves the canvas for the frame, at a point outside.
	if (part == Part::kContent || fInContent)
		return _ToContent(where, part);
	return lost;
}

// #pragma mark - Surface's frame

bool Surface::_Framed() const
{
	return fToplevel != nullptr && fDecoration.OwnFrame();
}

uint32 Surface::_BufferFormat() const
{
	// A window that is not see-through says so, and the compositor need not
	// blend what lies behind it; beside the frame's tab it is.
	if (fSpec.role == WindowRole::kStatusIcon || _Framed())
		return WL_SHM_FORMAT_ARGB8888;
	return WL_SHM_FORMAT_XRGB8888;
}

void Surface::_AddFrame(int32* width, int32* height, int32 scale)
{
	if (!_Framed())
		return;
	fDrawnFrame.SetScale(scale);
	fDrawnFrame.SetContentSize(*width, *height);
	*width = fDrawnFrame.Width();
	*height = fDrawnFrame.Height();
}

Surface::Buffer* Surface::_FillBuffer(int32 width, int32 height)
{
	// The frame is drawn at the scale of the canvas it goes around.
	const bool framed = _Framed();
	const int32 scale = std::max<int32>(fFrame->scale, 1);
	int32 bufferWidth = width;
	int32 bufferHeight = height;
	if (framed) {
		fDrawnFrame.SetTitle(fSpec.title);
		fDrawnFrame.SetClosable(Decoration::Closable(fSpec));
		fDrawnFrame.SetActive(fActive);
		_AddFrame(&bufferWidth, &bufferHeight, scale);
	}
	Buffer* buffer = _FreeBuffer(bufferWidth, bufferHeight);
	if (buffer == nullptr)
		return nullptr;
	if (framed)
		fDrawnFrame.Draw(buffer->pixels, fFrame->pixels.data());
	else
		memcpy(buffer->pixels, fFrame->pixels.data(), buffer->bytes);
	_Shape(framed, bufferWidth, bufferHeight, scale);
	return buffer;
}

void Surface::_Shape(bool framed, int32 width, int32 height, int32 scale)
{
	// A surface that never had the frame keeps the shape it has (a layer
	// surface has no window geometry at all).
	if (!framed && !fFrameShown)
		return;
	if (framed == fFrameShown && width == fShapeWidth && height == fShapeHeight)
		return;
	fFrameShown = framed;
	fShapeWidth = width;
	fShapeHeight = height;
	// For the window's thread (what assistive technology is told), under the
	// frame's lock, which the caller holds.
	fFrame->canvasLeft = framed ? fDrawnFrame.Left() / scale : 0;
	fFrame->canvasTop = framed ? fDrawnFrame.Top() / scale : 0;
	fFrame->framedWidth = framed ? width / scale : 0;
	fFrame->framedHeight = framed ? height / scale : 0;
	// The compositor places, snaps and sizes the window by its geometry,
	// which is the whole buffer with the frame or without; only the tab and
	// the body of the frame take the pointer and hide what lies behind.
	xdg_surface_set_window_geometry(fXdgSurface, 0, 0, width / scale, height / scale);
	if (!framed) {
		wl_surface_set_input_region(fSurface, nullptr);
		wl_surface_set_opaque_region(fSurface, nullptr);
		return;
	}
	wl_region* region = wl_compositor_create_region(fConnection.Compositor());
	for (BRect part : {fDrawnFrame.Tab(), fDrawnFrame.Body()}) {
		wl_region_add(region, static_cast<int32>(part.left) / scale,
		    static_cast<int32>(part.top) / scale, static_cast<int32>(part.Width() + 1) / scale,
		    static_cast<int32>(part.Height() + 1) / scale);
	}
	wl_surface_set_input_region(fSurface, region);
	wl_surface_set_opaque_region(fSurface, region);
	wl_region_destroy(region);
}

void Surface::_ToplevelStates(const wl_array* states)
{
	bool active = false;
	const auto* state = static_cast<const uint32*>(states->data);
	const size_t count = states->size / sizeof(uint32);
	for (size_t i = 0; i < count; i++)
		active = active || state[i] == XDG_TOPLEVEL_STATE_ACTIVATED;
	fPendingActive = active;
}

bool Surface::_FrameConfigured()
{
	// The decoration's mode and the toplevel's states hold from the
	// surface's configure on.
	const bool modeChanged = fDecoration.Configured();
	const bool activeChanged = fActive != fPendingActive;
	fActive = fPendingActive;
	return modeChanged || (activeChanged && _Framed());
}

int32 Surface::CanvasLeft() const
{
	return fFrameShown ? fDrawnFrame.Left() / Scale() : 0;
}

int32 Surface::CanvasTop() const
{
	return fFrameShown ? fDrawnFrame.Top() / Scale() : 0;
}

bool Window::OwnFrame(BPoint* canvas, BPoint* size) const
{
	std::lock_guard<std::mutex> lock(fFrame->lock);
	if (fFrame->framedWidth <= 0)
		return false;
	*canvas = BPoint(static_cast<float>(fFrame->canvasLeft), static_cast<float>(fFrame->canvasTop));
	*size =
	    BPoint(static_cast<float>(fFrame->framedWidth), static_cast<float>(fFrame->framedHeight));
	return true;
}

bool Surface::FrameTakesPointer(uint32 what, BPoint* where, uint32 buttons, uint32 serial)
{
	if (!fFrameShown)
		return false;
	switch (fDrawnFrame.Pointer(what, where, buttons)) {
		case DrawnFrame::Action::kContent:
			return false;
		case DrawnFrame::Action::kNone:
			break;
		case DrawnFrame::Action::kRedraw:
			fDirty = true;
			_TryCommit();
			break;
		case DrawnFrame::Action::kMove:
			// The compositor moves the window from the press on: a double
			// click only starts a move again.
			if ((fSpec.flags & B_NOT_MOVABLE) == 0 && fConnection.Seat() != nullptr)
				xdg_toplevel_move(fToplevel, fConnection.Seat(), serial);
			break;
		case DrawnFrame::Action::kClose:
			fDirty = true;
			_TryCommit();
			// As the compositor's close would.
			CloseRequested();
			break;
	}
	return true;
}

} // namespace platform::wayland
