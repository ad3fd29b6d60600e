// An X server of the test's own (Xvfb on a display number it picks itself),
// helper programs on it (xdotool, a tray), and a second X client that looks
// at the windows as a window manager or a person would: their properties,
// their pixels, the grabs.
//
// Every wait is bounded: WaitUntil() asks again until the condition holds
// or the time is up, and the test then fails on what it sees.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "E2ESupport.h"
#include "InternAtom.h"

namespace x11test {

// The server, child processes and bounded waits are the end-to-end tests'.
using e2e::Process;
using e2e::WaitUntil;
using e2e::Xvfb;

// Runs xdotool with the arguments and waits (bounded) for it to finish.
inline bool Xdotool(const std::string& display, std::vector<std::string> args)
{
	args.insert(args.begin(), "xdotool");
	return e2e::Run(args, {{"DISPLAY", display}}, "", std::chrono::milliseconds(10000)) == 0;
}

// A second client on the server that inspects windows.
class Observer {
public:
	explicit Observer(const std::string& display)
	{
		fConnection = xcb_connect(display.c_str(), nullptr);
		if (xcb_connection_has_error(fConnection) == 0)
			fScreen = xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data;
	}
	~Observer() { xcb_disconnect(fConnection); }

	bool IsOpen() const { return fScreen != nullptr; }
	xcb_connection_t* Xcb() const { return fConnection; }
	xcb_window_t Root() const { return fScreen->root; }

	xcb_atom_t Atom(const char* name) { return InternAtom(fConnection, name); }

	std::vector<uint8_t> Property(xcb_window_t window, xcb_atom_t property,
	    xcb_atom_t* type = nullptr, uint8_t* format = nullptr)
	{
		std::vector<uint8_t> bytes;
		xcb_get_property_reply_t* reply = xcb_get_property_reply(fConnection,
		    xcb_get_property(
		        fConnection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
		    nullptr);
		if (reply == nullptr)
			return bytes;
		auto data = static_cast<const uint8_t*>(xcb_get_property_value(reply));
		bytes.assign(data, data + xcb_get_property_value_length(reply));
		if (type != nullptr)
			*type = reply->type;
		if (format != nullptr)
			*format = reply->format;
		free(reply);
		return bytes;
	}
	std::string StringProperty(xcb_window_t window, xcb_atom_t property)
	{
		std::vector<uint8_t> bytes = Property(window, property);
		return std::string(bytes.begin(), bytes.end());
	}
	std::vector<uint32_t> Property32(xcb_window_t window, xcb_atom_t property)
	{
		std::vector<uint8_t> bytes = Property(window, property);
		std::vector<uint32_t> values(bytes.size() / 4);
		if (!values.empty())
			memcpy(values.data(), bytes.data(), values.size() * 4);
		return values;
	}

	std::vector<xcb_window_t> Children(xcb_window_t window)
	{
		std::vector<xcb_window_t> children;
		xcb_query_tree_reply_t* reply =
		    xcb_query_tree_reply(fConnection, xcb_query_tree(fConnection, window), nullptr);
		if (reply == nullptr)
			return children;
		xcb_window_t* list = xcb_query_tree_children(reply);
		children.assign(list, list + xcb_query_tree_children_length(reply));
		free(reply);
		return children;
	}
	xcb_window_t Parent(xcb_window_t window)
	{
		xcb_query_tree_reply_t* reply =
		    xcb_query_tree_reply(fConnection, xcb_query_tree(fConnection, window), nullptr);
		xcb_window_t parent = reply != nullptr ? reply->parent : XCB_NONE;
		free(reply);
		return parent;
	}

	// The first window anywhere in the tree whose _NET_WM_NAME is `name`.
	xcb_window_t FindByName(const std::string& name)
	{
		return _Find(Root(), name, Atom("_NET_WM_NAME"), 0);
	}
	xcb_window_t WaitForWindow(const std::string& name)
	{
		xcb_window_t found = XCB_NONE;
		WaitUntil([&] { return (found = FindByName(name)) != XCB_NONE; });
		return found;
	}

	bool IsViewable(xcb_window_t window)
	{
		xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
		    fConnection, xcb_get_window_attributes(fConnection, window), nullptr);
		bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
		free(reply);
		return viewable;
	}
	bool IsOverrideRedirect(xcb_window_t window)
	{
		xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
		    fConnection, xcb_get_window_attributes(fConnection, window), nullptr);
		bool result = reply != nullptr && reply->override_redirect;
		free(reply);
		return result;
	}
	struct Geometry {
		int x = 0;
		int y = 0;
		int width = 0;
		int height = 0;
		int depth = 0;
	};
	// Position on screen and size.
	Geometry GeometryOf(xcb_window_t window)
	{
		Geometry result;
		xcb_get_geometry_reply_t* geometry =
		    xcb_get_geometry_reply(fConnection, xcb_get_geometry(fConnection, window), nullptr);
		if (geometry == nullptr)
			return result;
		result.width = geometry->width;
		result.height = geometry->height;
		result.depth = geometry->depth;
		free(geometry);
		xcb_translate_coordinates_reply_t* position = xcb_translate_coordinates_reply(
		    fConnection, xcb_translate_coordinates(fConnection, window, Root(), 0, 0), nullptr);
		if (position != nullptr) {
			result.x = position->dst_x;
			result.y = position->dst_y;
		}
		free(position);
		return result;
	}

	// The pixel of a window, as 0xRRGGBB (the top byte for a 32-bit
	// window); nothing when it cannot be read.
	std::optional<uint32_t> PixelAt(xcb_drawable_t drawable, int x, int y)
	{
		xcb_get_image_reply_t* reply = xcb_get_image_reply(fConnection,
		    xcb_get_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x),
		        static_cast<int16_t>(y), 1, 1, ~0u),
		    nullptr);
		if (reply == nullptr)
			return std::nullopt;
		uint32_t pixel = 0;
		if (xcb_get_image_data_length(reply) >= 4)
			memcpy(&pixel, xcb_get_image_data(reply), 4);
		uint8_t depth = reply->depth;
		free(reply);
		return depth == 32 ? pixel : (pixel & 0xffffff);
	}

	// Tries to grab the pointer as another client would; the status.
	uint8_t TryGrabPointer()
	{
		xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(fConnection,
		    xcb_grab_pointer(fConnection, 0, Root(), XCB_EVENT_MASK_BUTTON_PRESS,
		        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
		    nullptr);
		uint8_t status = reply != nullptr ? reply->status : 0xff;
		free(reply);
		if (status == XCB_GRAB_STATUS_SUCCESS) {
			xcb_ungrab_pointer(fConnection, XCB_CURRENT_TIME);
			xcb_flush(fConnection);
		}
		return status;
	}

	// Holds the pointer and keyboard as another program would (a menu of
	// its own); true when both were free.
	bool GrabInput()
	{
		xcb_grab_pointer_reply_t* pointer = xcb_grab_pointer_reply(fConnection,
		    xcb_grab_pointer(fConnection, 0, Root(), XCB_EVENT_MASK_BUTTON_PRESS,
		        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
		    nullptr);
		xcb_grab_keyboard_reply_t* keyboard = xcb_grab_keyboard_reply(fConnection,
		    xcb_grab_keyboard(
		        fConnection, 0, Root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
		    nullptr);
		bool grabbed = pointer != nullptr && pointer->status == XCB_GRAB_STATUS_SUCCESS &&
		               keyboard != nullptr && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
		free(pointer);
		free(keyboard);
		return grabbed;
	}
	void ReleaseInput()
	{
		xcb_ungrab_pointer(fConnection, XCB_CURRENT_TIME);
		xcb_ungrab_keyboard(fConnection, XCB_CURRENT_TIME);
		free(xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr));
	}

	xcb_window_t SelectionOwner(const char* selection)
	{
		xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
		    fConnection, xcb_get_selection_owner(fConnection, Atom(selection)), nullptr);
		xcb_window_t owner = reply != nullptr ? reply->owner : XCB_NONE;
		free(reply);
		return owner;
	}

private:
	xcb_window_t _Find(xcb_window_t window, const std::string& name, xcb_atom_t atom, int depth)
	{
		if (depth > 8)
			return XCB_NONE;
		for (xcb_window_t child : Children(window)) {
			if (StringProperty(child, atom) == name)
				return child;
			xcb_window_t found = _Find(child, name, atom, depth + 1);
			if (found != XCB_NONE)
				return found;
		}
		return XCB_NONE;
	}

	xcb_connection_t* fConnection = nullptr;
	xcb_screen_t* fScreen = nullptr;
};

} // namespace x11test
