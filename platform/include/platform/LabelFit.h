// A ledger of labels drawn wider than the room they were given.
//
// The look and the string view measure every label they draw against the
// frame it is drawn in, across and (by the font's ascent and descent)
// down. While recording is on, each label that does not fit
// is written down with the window and view it belongs to, so that a test can
// draw every window of a program and see that none of its texts is cut.
// Recording costs nothing while it is off.
#pragma once

#include <string>
#include <vector>

#include <Rect.h>
#include <SupportDefs.h>

class BView;

namespace platform {

struct LabelMisfit {
	std::string window; // the window's title
	std::string view;   // the view's name
	std::string label;
	float width = 0; // what the text needs, in pixels
	float room = 0;  // what the frame gives it
};

// Starts or stops recording; starting forgets what was recorded before.
void RecordLabelMisfits(bool on);
// The misfits recorded so far, each once, and forgets them.
std::vector<LabelMisfit> TakeLabelMisfits();

// Called where a label of `width` pixels is drawn into `room` (view
// coordinates).
void NoteLabel(const BView* view, const char* label, float width, BRect room);

} // namespace platform
