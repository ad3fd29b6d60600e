#include "X11Window.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <Message.h>
#include <OS.h>

#include <interface/Canvas.h>

#include "X11Connection.h"

// The canvas's way to the server: copied under a lock on the window's thread,
// converted to the server's format and put through the MIT-SHM segment that
// ShmPresenter holds, or in bands of plain requests where shared memory is not
// to be had.

namespace platform::x11 {

void XWindow::StorePixels(const Canvas& canvas, BRect dirty)
{
	int32 width = canvas.Width();
	int32 height = canvas.Height();
	const uint32* source = canvas.Pixels();
	if (width <= 0 || height <= 0 || source == nullptr)
		return;
	Area area{static_cast<int32>(std::floor(dirty.left)), static_cast<int32>(std::floor(dirty.top)),
	    static_cast<int32>(std::floor(dirty.right)) + 1,
	    static_cast<int32>(std::floor(dirty.bottom)) + 1};
	std::lock_guard<std::mutex> lock(fPixelLock);
	if (width != fPixelWidth || height != fPixelHeight) {
		fPixels.assign(static_cast<size_t>(width) * height, 0);
		fPixelWidth = width;
		fPixelHeight = height;
		area = Area{0, 0, width, height};
	}
	area = area & Area{0, 0, width, height};
	if (area.IsEmpty())
		return;
	for (int32 y = area.top; y < area.bottom; y++) {
		size_t offset = static_cast<size_t>(y) * width + area.left;
		memcpy(fPixels.data() + offset, source + offset, static_cast<size_t>(area.Width()) * 4);
	}
	fDirty = fDirty | area;
}

void XWindow::_HandleExpose(const xcb_expose_event_t* event)
{
	Area exposed{event->x - fOffsetX, event->y - fOffsetY, event->x + event->width - fOffsetX,
	    event->y + event->height - fOffsetY};
	fExposed = fExposed | exposed;
	if (fXWidth > fWidth || fXHeight > fHeight)
		fMarginsExposed = true;
	if (event->count != 0)
		return;
	Flush();
	// The server shows a window only once it is viewable, its frame
	// included: without a word from the compositor, the first Expose since
	// the map is the first frame on screen.
	if (!fFrameSync)
		_FirstFrameShown();
}

void XWindow::_FirstFrameShown()
{
	if (!fFirstFramePending)
		return;
	fFirstFramePending = false;
	BMessage drawn(kFirstFrameShown);
	drawn.AddInt64("when", system_time());
	_Post(drawn);
}

void XWindow::Presented(int32 scale)
{
	fPresentedScale = scale;
	if (fMapWhenDrawn && fPresentedScale == fScale)
		_Map();
	if (fDockWhenDrawn && _HasDrawing())
		_RequestDock();
	Flush();
}

void XWindow::Flush()
{
	if (fId == XCB_NONE || !fViewable)
		return;
	// The server still reads the segment: the next put follows its
	// completion.
	if (fShm.Defer())
		return;
	if (fMarginsExposed) {
		_FillMargins();
		fMarginsExposed = false;
	}
	Area area;
	uint32* segment = nullptr;
	{
		std::lock_guard<std::mutex> lock(fPixelLock);
		// An icon in its slot that was just given another size (a new
		// scale) still holds its drawing at the old one: put at the new
		// place, it would spill over the margins, where nothing paints it
		// over. The drawing at the new size follows and is put whole.
		if (fDock.InTray() && (fPixelWidth != fWidth || fPixelHeight != fHeight))
			return;
		Area whole{0, 0, fPixelWidth, fPixelHeight};
		area = (fDirty | fExposed) & whole;
		fDirty = Area();
		fExposed = Area();
		if (area.IsEmpty())
			return;
		if (fParentRelative) {
			_PutOverParent(area);
			return;
		}
		bool fresh = false;
		if (fConnection.HasShm())
			segment = fShm.Buffer(fPixelWidth, fPixelHeight, &fresh);
		if (segment != nullptr) {
			// A new segment holds nothing yet: all of it is converted.
			Area converted = fresh ? whole : area;
			for (int32 y = converted.top; y < converted.bottom; y++) {
				size_t offset = static_cast<size_t>(y) * fPixelWidth + converted.left;
				ConvertPixels(
				    fPixels.data() + offset, segment + offset, converted.Width(), fFormat);
			}
		} else {
			fShm.Release();
			fScratch.resize(static_cast<size_t>(area.Width()) * area.Height());
			for (int32 y = area.top; y < area.bottom; y++) {
				ConvertPixels(fPixels.data() + static_cast<size_t>(y) * fPixelWidth + area.left,
				    fScratch.data() + static_cast<size_t>(y - area.top) * area.Width(),
				    area.Width(), fFormat);
			}
		}
	}
	if (fFrameSync)
		fFrameSync->BeginFrame();
	if (segment != nullptr)
		_PutShm(area);
	else
		_PutBands(area);
	if (fFrameSync)
		fFrameSync->EndFrame();
	_ReleaseDrawing();
}

void XWindow::ShmCompleted()
{
	if (fShm.Completed())
		Flush();
}

void XWindow::_PutShm(const Area& area)
{
	xcb_shm_put_image(fConnection.Xcb(), fId, fGc, static_cast<uint16>(fShm.Width()),
	    static_cast<uint16>(fShm.Height()), static_cast<uint16>(area.left),
	    static_cast<uint16>(area.top), static_cast<uint16>(area.Width()),
	    static_cast<uint16>(area.Height()), static_cast<int16>(area.left + fOffsetX),
	    static_cast<int16>(area.top + fOffsetY), fDepth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, fShm.Id(),
	    0);
	fShm.Sent();
}

void XWindow::_PutBands(const Area& area)
{
	// A request beyond the server's limit would close the connection: the
	// image goes in bands that fit. fScratch holds the area, row by row.
	std::vector<Band> bands = SplitIntoBands(Area{0, 0, area.Width(), area.Height()},
	    fConnection.MaxRequestBytes(), sizeof(xcb_put_image_request_t));
	std::vector<uint32> piece;
	for (const Band& band : bands) {
		const uint32* data = fScratch.data() + static_cast<size_t>(band.top) * area.Width();
		if (band.width != area.Width()) {
			piece.assign(data + band.left, data + band.left + band.width);
			data = piece.data();
		}
		xcb_put_image(fConnection.Xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, fId, fGc,
		    static_cast<uint16>(band.width), static_cast<uint16>(band.height),
		    static_cast<int16>(area.left + band.left + fOffsetX),
		    static_cast<int16>(area.top + band.top + fOffsetY), 0, fDepth,
		    static_cast<uint32>(band.width) * band.height * 4,
		    reinterpret_cast<const uint8*>(data));
	}
}

// With the parent's background: the server paints it into the area, and
// the pixels that are at least half opaque go over it in runs of a row.
// Pixel lock held.
void XWindow::_PutOverParent(const Area& area)
{
	xcb_connection_t* c = fConnection.Xcb();
	xcb_clear_area(c, 0, fId, static_cast<int16>(area.left + fOffsetX),
	    static_cast<int16>(area.top + fOffsetY), static_cast<uint16>(area.Width()),
	    static_cast<uint16>(area.Height()));
	fScratch.resize(static_cast<size_t>(area.Width()));
	for (int32 y = area.top; y < area.bottom; y++) {
		const uint32* row = fPixels.data() + static_cast<size_t>(y) * fPixelWidth;
		for (int32 x = area.left; x < area.right;) {
			if ((row[x] >> 24) < 128) {
				x++;
				continue;
			}
			int32 start = x;
			while (x < area.right && (row[x] >> 24) >= 128)
				x++;
			ConvertPixels(row + start, fScratch.data(), x - start, fFormat);
			xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, fId, fGc, static_cast<uint16>(x - start), 1,
			    static_cast<int16>(start + fOffsetX), static_cast<int16>(y + fOffsetY), 0, fDepth,
			    static_cast<uint32>(x - start) * 4,
			    reinterpret_cast<const uint8*>(fScratch.data()));
		}
	}
}

void XWindow::_FillMargins()
{
	// Around an icon smaller than its tray slot: transparent where the
	// window has alpha, else the colour of the icon's corner.
	uint32 colour = 0;
	if (fDepth != 32) {
		std::lock_guard<std::mutex> lock(fPixelLock);
		if (!fPixels.empty())
			ConvertPixels(&fPixels[0], &colour, 1, fFormat);
		colour &= 0x00ffffff;
	}
	xcb_connection_t* c = fConnection.Xcb();
	const uint32 values[] = {colour};
	xcb_change_gc(c, fGc, XCB_GC_FOREGROUND, values);
	int32 right = fOffsetX + fWidth;
	int32 bottom = fOffsetY + fHeight;
	if (fParentRelative) {
		// The server paints the parent's background there. A side of 0
		// would mean "to the window's edge": empty margins are skipped.
		auto clear = [&](int32 x, int32 y, int32 w, int32 h) {
			if (w > 0 && h > 0)
				xcb_clear_area(c, 0, fId, static_cast<int16>(x), static_cast<int16>(y),
				    static_cast<uint16>(w), static_cast<uint16>(h));
		};
		clear(0, 0, fXWidth, fOffsetY);
		clear(0, bottom, fXWidth, fXHeight - bottom);
		clear(0, fOffsetY, fOffsetX, fHeight);
		clear(right, fOffsetY, fXWidth - right, fHeight);
		return;
	}
	auto rect = [](int32 x, int32 y, int32 w, int32 h) {
		return xcb_rectangle_t{static_cast<int16>(x), static_cast<int16>(y),
		    static_cast<uint16>(std::max(0, w)), static_cast<uint16>(std::max(0, h))};
	};
	const xcb_rectangle_t rects[] = {
	    rect(0, 0, fXWidth, fOffsetY),
	    rect(0, bottom, fXWidth, fXHeight - bottom),
	    rect(0, fOffsetY, fOffsetX, fHeight),
	    rect(right, fOffsetY, fXWidth - right, fHeight),
	};
	xcb_poly_fill_rectangle(c, fId, fGc, 4, rects);
}

} // namespace platform::x11
