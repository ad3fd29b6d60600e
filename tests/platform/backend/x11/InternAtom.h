// The atom of a name, as the tests' own X clients ask for it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace x11test {

// XCB_NONE when the server does not answer.
inline xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
	xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
	    xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
	xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
	free(reply);
	return atom;
}

} // namespace x11test
