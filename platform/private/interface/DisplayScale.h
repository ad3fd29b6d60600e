// One whole scale factor per display, and the conversions between the
// program's units and the display's pixels.
//
// The program lays out and draws in its own units; on a dense screen one
// unit is `factor` by `factor` device pixels. Windows, the canvas and the
// input path convert at the boundary, so nothing above them sees a device
// pixel. Anything that reports positions to the outside world (window
// manager hints, accessibility extents) converts with ToDevice().
#pragma once

#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>

namespace platform {

constexpr int32 kMaxScale = 3;

// The factor a display asks for, from the first that says: `platformScale`
// (BPLATFORM_SCALE: 1, 2 or 3), `gdkScale` (GDK_SCALE, a whole number,
// capped at kMaxScale), then the Xft.dpi line of an X resource database
// (`resources`, as in RESOURCE_MANAGER): 2 from 144 dpi, 3 from 240 dpi,
// else 1. Null or unreadable values are skipped.
int32 ScaleFromSettings(const char* platformScale, const char* gdkScale, const char* resources);
// The factor chosen by BPLATFORM_SCALE alone, else 1: for a backend with no
// desktop, which must not follow the desktop's own settings.
int32 ScaleFromEnvironment();
// Xft.dpi in a resource database, or 0 when it has none.
double XftDpi(const char* resources);
// A factor from a dpi as above.
int32 ScaleFromDpi(double dpi);

// A rectangle of program units (edges rounded to whole units, both
// included) as the device pixels it covers, and back: a device rectangle
// as the units its pixels fall in.
BRect ToDevice(BRect rect, int32 factor);
BRect FromDevice(BRect rect, int32 factor);
// A point: its unit's first device pixel; back, the unit a pixel lies in.
BPoint ToDevice(BPoint point, int32 factor);
BPoint FromDevice(BPoint point, int32 factor);
// A size as BRect::Width() gives it (pixels - 1), to device and back.
float ExtentToDevice(float extent, int32 factor);
float ExtentFromDevice(float extent, int32 factor);

// The main screen's frame in program units.
BRect ScreenFrameInUnits();

} // namespace platform
