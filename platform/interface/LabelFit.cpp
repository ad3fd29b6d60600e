#include <platform/LabelFit.h>

#include <atomic>
#include <mutex>

#include <View.h>
#include <Window.h>

namespace platform {

namespace {

// Recording is for tests; a bound keeps a runaway redraw loop from growing
// the ledger without end.
constexpr size_t kMaxMisfits = 256;

std::atomic<bool> sRecording{false};
std::mutex sLock;
std::vector<LabelMisfit> sMisfits;

} // namespace

void RecordLabelMisfits(bool on)
{
	std::lock_guard<std::mutex> lock(sLock);
	sMisfits.clear();
	sRecording = on;
}

std::vector<LabelMisfit> TakeLabelMisfits()
{
	std::lock_guard<std::mutex> lock(sLock);
	std::vector<LabelMisfit> taken;
	taken.swap(sMisfits);
	return taken;
}

void NoteLabel(const BView* view, const char* label, float width, BRect room)
{
	if (!sRecording.load(std::memory_order_relaxed) || label == nullptr || label[0] == '\0')
		return;
	// A frame of whole pixels from left to right holds Width() + 1 of them.
	float available = room.Width() + 1;
	float height = 0;
	if (view != nullptr) {
		font_height metrics;
		view->GetFontHeight(&metrics);
		height = metrics.ascent + metrics.descent;
	}
	if (width <= available && height <= room.Height() + 1)
		return;
	LabelMisfit misfit;
	const BWindow* window = view != nullptr ? view->Window() : nullptr;
	misfit.window = window != nullptr && window->Title() != nullptr ? window->Title() : "";
	misfit.view = view != nullptr && view->Name() != nullptr ? view->Name() : "";
	misfit.label = label;
	misfit.width = width;
	misfit.room = available;
	std::lock_guard<std::mutex> lock(sLock);
	for (const LabelMisfit& known : sMisfits) {
		if (known.window == misfit.window && known.view == misfit.view &&
		    known.label == misfit.label)
			return;
	}
	if (sMisfits.size() < kMaxMisfits)
		sMisfits.push_back(std::move(misfit));
}

} // namespace platform
