/*
 * Binds the compositor's outputs and keeps a Record for each, gathering events until a description
 * is complete. Add() and AddXdgOutputManager() may come in either order. The events that follow
 * write to the record's pending side or to its raw mode and position; _Described() turns these
 * into the current state, works out the main screen again and tells the watchers. List() and
 * Find() show only outputs described at least once. The main screen's size and scale are guarded
 * by fMainLock, while records and watchers have no lock.
 */
#include "WaylandOutputs.h"

#include <algorithm>

#include <interface/DisplayScale.h>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// Version 2 has done and scale, 3 a release request, 4 the output's name.
constexpr uint32 kOutputVersion = 4;
// Version 3 closes an xdg-output's description with its wl_output's done.
constexpr uint32 kXdgOutputVersion = 3;

// The main screen's frame before an output says its size.
constexpr int32 kDefaultWidth = 1024;
constexpr int32 kDefaultHeight = 768;

} // namespace

// One bound output: what it said last time it was done, and what it is
// saying now.
struct Outputs::Record {
	Outputs* owner = nullptr;
	zxdg_output_v1* xdg = nullptr;
	Output current;
	Output pending;
	int32 modeWidth = 0;
	int32 modeHeight = 0;
	int32 transform = WL_OUTPUT_TRANSFORM_NORMAL;
	int32 geometryX = 0;
	int32 geometryY = 0;
	int32 logicalX = 0;
	int32 logicalY = 0;
	bool logicalPlace = false; // xdg-output said where it is
	bool described = false;
};

Outputs::Outputs() = default;

Outputs::~Outputs()
{
	for (const std::unique_ptr<Record>& record : fRecords)
		_Release(*record);
	if (fXdgManager != nullptr)
		zxdg_output_manager_v1_destroy(fXdgManager);
}

void Outputs::_Release(Record& record)
{
	if (record.xdg != nullptr)
		zxdg_output_v1_destroy(record.xdg);
	wl_output* output = record.current.output;
	// The release request exists from version 3 on; for an older binding only the client's own
	// proxy can be destroyed.
	if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
		wl_output_release(output);
	else
		wl_output_destroy(output);
}

void Outputs::Add(wl_registry* registry, uint32 global, uint32 version)
{
	static const wl_output_listener listener = {&Outputs::_Geometry, &Outputs::_Mode,
	    &Outputs::_Done, &Outputs::_Scale, &Outputs::_Name, &Outputs::_Description};
	// Binding above the offered version is a protocol error, hence the minimum: an offer of 3
	// binds 3, an offer of 5 binds 4, the last version the listener has entries for.
	auto output = static_cast<wl_output*>(wl_registry_bind(
	    registry, global, &wl_output_interface, std::min(version, kOutputVersion)));
	auto record = std::make_unique<Record>();
	record->owner = this;
	record->current.output = output;
	record->current.global = global;
	// The pending side needs the same output and global, since _Described() copies it whole over
	// the current one.
	record->pending = record->current;
	// The listener keeps a bare pointer to the record. Records are held by unique_ptr, so their
	// addresses stay the same when the vector grows or shrinks.
	wl_output_add_listener(output, &listener, record.get());
	_ListenToXdg(*record);
	fRecords.push_back(std::move(record));
}

void Outputs::AddXdgOutputManager(wl_registry* registry, uint32 global, uint32 version)
{
	if (fXdgManager != nullptr)
		return;
	fXdgManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
	    registry, global, &zxdg_output_manager_v1_interface, std::min(version, kXdgOutputVersion)));
	// The outputs bound before it.
	for (const std::unique_ptr<Record>& record : fRecords)
		_ListenToXdg(*record);
}

void Outputs::_ListenToXdg(Record& record)
{
	static const zxdg_output_v1_listener listener = {&Outputs::_LogicalPosition,
	    &Outputs::_LogicalSize, &Outputs::_XdgDone, &Outputs::_XdgName, &Outputs::_XdgDescription};
	// Reached from Add() and from AddXdgOutputManager(); whichever comes second does the work, and
	// a record never gets two xdg-outputs.
	if (fXdgManager == nullptr || record.xdg != nullptr)
		return;
	record.xdg = zxdg_output_manager_v1_get_xdg_output(fXdgManager, record.current.output);
	zxdg_output_v1_add_listener(record.xdg, &listener, &record);
}

bool Outputs::Remove(uint32 global)
{
	auto found = std::find_if(
	    fRecords.begin(), fRecords.end(), [global](const std::unique_ptr<Record>& record) {
		    return record->current.global == global;
	    });
	if (found == fRecords.end())
		return false;
	// The order matters: the record leaves the list and the main screen is worked out again before
	// the watchers hear, so what they ask for no longer includes it. The wl_output is released
	// last, so that the pointer they are given is still alive.
	std::unique_ptr<Record> record = std::move(*found);
	fRecords.erase(found);
	_UpdateMain();
	// An output that was never described was never announced as added, so its removal is not
	// announced either.
	if (record->described)
		_Tell(record->current, Change::kRemoved);
	_Release(*record);
	return true;
}

std::vector<Output> Outputs::List() const
{
	std::vector<Output> list;
	for (const std::unique_ptr<Record>& record : fRecords) {
		if (record->described)
			list.push_back(record->current);
	}
	return list;
}

const Output* Outputs::Find(const wl_output* output) const
{
	if (output == nullptr)
		return nullptr;
	for (const std::unique_ptr<Record>& record : fRecords) {
		// The pointer returned leads into the record: it holds until the output is removed, and
		// what it shows changes with later descriptions.
		if (record->described && record->current.output == output)
			return &record->current;
	}
	return nullptr;
}

uint64 Outputs::Watch(Watcher watcher)
{
	const uint64 id = fNextWatcher++;
	fWatchers.emplace(id, std::move(watcher));
	return id;
}

void Outputs::Unwatch(uint64 id)
{
	fWatchers.erase(id);
}

BRect Outputs::MainFrame() const
{
	std::lock_guard<std::mutex> lock(fMainLock);
	const int32 width = fMainWidth > 0 ? fMainWidth : kDefaultWidth;
	const int32 height = fMainHeight > 0 ? fMainHeight : kDefaultHeight;
	// A BRect includes its last pixel, so a width of 1024 gives a right edge of 1023.
	return BRect(0, 0, width - 1, height - 1);
}

int32 Outputs::MainScale() const
{
	std::lock_guard<std::mutex> lock(fMainLock);
	return fMainScale;
}

// #pragma mark - what an output says

void Outputs::_Geometry(void* data, wl_output* /*output*/, int32 x, int32 y, int32 /*widthMm*/,
    int32 /*heightMm*/, int32 /*subpixel*/, const char* /*make*/, const char* /*model*/,
    int32 transform)
{
	auto record = static_cast<Record*>(data);
	record->geometryX = x;
	record->geometryY = y;
	record->transform = transform;
	// Before version 2 nothing closes a description: each event counts.
	if (wl_output_get_version(record->current.output) < WL_OUTPUT_DONE_SINCE_VERSION)
		record->owner->_Described(*record);
}

void Outputs::_Mode(
    void* data, wl_output* /*output*/, uint32 flags, int32 width, int32 height, int32 /*refresh*/)
{
	// A compositor may list modes that are not in use; only the current one gives the size.
	if ((flags & WL_OUTPUT_MODE_CURRENT) == 0 || width <= 0 || height <= 0)
		return;
	auto record = static_cast<Record*>(data);
	record->modeWidth = width;
	record->modeHeight = height;
	if (wl_output_get_version(record->current.output) < WL_OUTPUT_DONE_SINCE_VERSION)
		record->owner->_Described(*record);
}

void Outputs::_Scale(void* data, wl_output* /*output*/, int32 factor)
{
	// No version check as in _Geometry() and _Mode(): scale events came with version 2, as did the
	// done that closes them.
	static_cast<Record*>(data)->pending.scale = std::clamp<int32>(factor, 1, kMaxScale);
}

void Outputs::_Name(void* data, wl_output* /*output*/, const char* name)
{
	static_cast<Record*>(data)->pending.name = name != nullptr ? name : "";
}

void Outputs::_Description(void* /*data*/, wl_output* /*output*/, const char* /*description*/) {}

void Outputs::_LogicalPosition(void* data, zxdg_output_v1* /*output*/, int32 x, int32 y)
{
	auto record = static_cast<Record*>(data);
	record->logicalX = x;
	record->logicalY = y;
	// Tells a reported place of 0, 0 from none reported, where the geometry's position is used.
	record->logicalPlace = true;
}

void Outputs::_LogicalSize(void* data, zxdg_output_v1* /*output*/, int32 width, int32 height)
{
	auto record = static_cast<Record*>(data);
	record->pending.logicalWidth = std::max<int32>(width, 0);
	record->pending.logicalHeight = std::max<int32>(height, 0);
}

void Outputs::_XdgDone(void* data, zxdg_output_v1* output)
{
	// From version 3 on the wl_output's done closes both descriptions.
	if (zxdg_output_v1_get_version(output) < 3)
		_Done(data, nullptr);
}

void Outputs::_XdgName(void* data, zxdg_output_v1* /*output*/, const char* name)
{
	// Before version 4 the wl_output has no name of its own.
	auto record = static_cast<Record*>(data);
	if (wl_output_get_version(record->current.output) < WL_OUTPUT_NAME_SINCE_VERSION)
		record->pending.name = name != nullptr ? name : "";
}

void Outputs::_XdgDescription(
    void* /*data*/, zxdg_output_v1* /*output*/, const char* /*description*/)
{
}

void Outputs::_Done(void* data, wl_output* /*output*/)
{
	auto record = static_cast<Record*>(data);
	record->owner->_Described(*record);
}

void Outputs::_Described(Record& record)
{
	// A screen turned a quarter shows its mode's sides the other way round.
	const bool quarter = (record.transform & 1) != 0;
	// The odd transforms are the quarter turns, flipped or not: a 1920 by 1080 mode with transform
	// 1 becomes 1080 by 1920.
	record.pending.width = quarter ? record.modeHeight : record.modeWidth;
	record.pending.height = quarter ? record.modeWidth : record.modeHeight;
	record.pending.x = record.logicalPlace ? record.logicalX : record.geometryX;
	record.pending.y = record.logicalPlace ? record.logicalY : record.geometryY;
	const bool first = !record.described;
	const Output& was = record.current;
	const Output& now = record.pending;
	// A done that changes nothing ends here, unheard by the watchers. The first one passes even if
	// all values equal the defaults, since it announces the output.
	if (!first && was.name == now.name && was.x == now.x && was.y == now.y &&
	    was.logicalWidth == now.logicalWidth && was.logicalHeight == now.logicalHeight &&
	    was.width == now.width && was.height == now.height && was.scale == now.scale)
		return;
	// The pending side is copied, not emptied: the compositor may send only what changed, and the
	// rest must carry over to the next comparison.
	record.current = record.pending;
	record.described = true;
	// Comes before the watchers are told, so that they read the new main frame. It also drops
	// fMainLock on return, which a watcher calling MainFrame() needs to take.
	_UpdateMain();
	_Tell(record.current, first ? Change::kAdded : Change::kChanged);
}

void Outputs::_Tell(const Output& output, Change change)
{
	// A copy of the watchers: one may watch or unwatch as it hears.
	std::vector<Watcher> watchers;
	for (const auto& [id, watcher] : fWatchers)
		watchers.push_back(watcher);
	for (const Watcher& watcher : watchers)
		watcher(output, change);
}

void Outputs::_UpdateMain()
{
	// The main screen is the first described output in the order of Add(), wherever it is placed.
	// An earlier one described late takes over from a later one.
	auto main = std::find_if(fRecords.begin(), fRecords.end(),
	    [](const std::unique_ptr<Record>& record) { return record->described; });
	std::lock_guard<std::mutex> lock(fMainLock);
	if (main == fRecords.end()) {
		// Zero sizes make MainFrame() fall back to its default size.
		fMainWidth = 0;
		fMainHeight = 0;
		fMainScale = 1;
		return;
	}
	const Output& output = (*main)->current;
	const bool units = output.logicalWidth > 0 && output.logicalHeight > 0;
	// Logical units times the integer scale, not the mode, when both are known: 1707 by 960 units
	// at scale 2 give 3414 by 1920, even on a 2560 by 1440 mode.
	fMainWidth = units ? output.logicalWidth * output.scale : output.width;
	fMainHeight = units ? output.logicalHeight * output.scale : output.height;
	fMainScale = output.scale;
}

} // namespace platform::wayland
