// The compositor's outputs (its monitors), as they come and go.
//
// Every wl_output the registry offers is bound and listened to; what it
// says (its name, place, current mode and whole scale) counts once its
// `done` event closes the description, so a change never shows half made.
// Where the compositor offers xdg-output, its place and size in the
// compositor's space are the ones that says (wlroots puts every output's
// wl_output geometry at 0, 0).
// An output that goes (global_remove) is let go at once, after whoever
// watches the outputs has heard of it.
//
// The main output is the first one bound that is still there: the main
// screen's frame and the display's scale are read from it, by any thread.
// Everything else (the list, the watchers, finding the output behind a
// proxy) belongs to the loop's thread, like every Wayland object.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Rect.h>
#include <SupportDefs.h>

struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace platform::wayland {

// One output as the compositor last described it.
struct Output {
	wl_output* output = nullptr;
	uint32 global = 0; // its name in the registry
	// The compositor's own ("HEADLESS-1"), from wl_output 4 or else xdg-output 2;
	// empty where neither says.
	std::string name;
	// Its top-left corner in the compositor's space, and its size there in
	// surface units (0 where the compositor does not say).
	int32 x = 0;
	int32 y = 0;
	int32 logicalWidth = 0;
	int32 logicalHeight = 0;
	// Its current mode as the screen shows it, in device pixels (0 until it
	// says).
	int32 width = 0;
	int32 height = 0;
	int32 scale = 1; // whole device pixels per surface unit, 1 ... kMaxScale
};

class Outputs {
public:
	// What a watcher hears: an output described for the first time, described
	// anew (a change of mode, place or scale), or gone. A gone output's proxy
	// is let go as soon as the watchers return.
	enum class Change { kAdded, kChanged, kRemoved };
	using Watcher = std::function<void(const Output& output, Change change)>;

	Outputs();
	~Outputs();

	Outputs(const Outputs&) = delete;
	Outputs& operator=(const Outputs&) = delete;

	// Any thread: the main output's frame at (0, 0) in the device pixels of
	// a window drawn at its whole scale (its size in surface units times
	// that scale where xdg-output says the size, else its current mode),
	// else (0, 0, 1023, 767) until an output says its size; and its whole
	// scale, else 1. The two differ only on an output of fractional scale
	// (KWin's 1.5: a mode of 1200 by 900 is 800 by 600 units, drawn at 2).
	BRect MainFrame() const;
	int32 MainScale() const;

	// Loop thread only from here on.
	// The registry's news: a wl_output offered, and any global removed
	// (false where it was not an output).
	void Add(wl_registry* registry, uint32 global, uint32 version);
	void AddXdgOutputManager(wl_registry* registry, uint32 global, uint32 version);
	bool Remove(uint32 global);

	// Every output described so far, the main one first.
	std::vector<Output> List() const;
	// The output behind a proxy (a surface's enter and leave), or null for
	// one unknown or not yet described.
	const Output* Find(const wl_output* output) const;

	// `watcher` hears of every change from now on, until Unwatch(id).
	uint64 Watch(Watcher watcher);
	void Unwatch(uint64 id);

private:
	struct Record;

	static void _Geometry(void* data, wl_output* output, int32 x, int32 y, int32 widthMm,
	    int32 heightMm, int32 subpixel, const char* make, const char* model, int32 transform);
	static void _Mode(
	    void* data, wl_output* output, uint32 flags, int32 width, int32 height, int32 refresh);
	static void _Done(void* data, wl_output* output);
	static void _Scale(void* data, wl_output* output, int32 factor);
	static void _Name(void* data, wl_output* output, const char* name);
	static void _Description(void* data, wl_output* output, const char* description);
	static void _LogicalPosition(void* data, zxdg_output_v1* output, int32 x, int32 y);
	static void _LogicalSize(void* data, zxdg_output_v1* output, int32 width, int32 height);
	static void _XdgDone(void* data, zxdg_output_v1* output);
	static void _XdgName(void* data, zxdg_output_v1* output, const char* name);
	static void _XdgDescription(void* data, zxdg_output_v1* output, const char* description);

	void _ListenToXdg(Record& record);
	void _Described(Record& record);
	void _Tell(const Output& output, Change change);
	void _UpdateMain();
	static void _Release(Record& record);

	// In the order they were bound: the first described is the main one.
	std::vector<std::unique_ptr<Record>> fRecords;
	zxdg_output_manager_v1* fXdgManager = nullptr;
	std::map<uint64, Watcher> fWatchers;
	uint64 fNextWatcher = 1;

	mutable std::mutex fMainLock;
	int32 fMainWidth = 0;
	int32 fMainHeight = 0;
	int32 fMainScale = 1;
};

} // namespace platform::wayland
