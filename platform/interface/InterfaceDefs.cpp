/*
 * Supplies the fixed drawing patterns, the colour for each interface role and the arithmetic that
 * lightens or darkens a colour. The colours are constants in the code, so a lookup reads no
 * settings and keeps no state.
 */
#include <InterfaceDefs.h>

#include <cmath>

const pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
const pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
// 0xaa sets every other bit and 0x55 the bits between, so alternating them row by row gives a
// checkerboard.
const pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

rgb_color ui_color(color_which which)
{
	switch (which) {
		case B_PANEL_BACKGROUND_COLOR:
		case B_MENU_BACKGROUND_COLOR:
		case B_CONTROL_BACKGROUND_COLOR:
			return make_color(216, 216, 216);
		case B_PANEL_TEXT_COLOR:
		case B_MENU_ITEM_TEXT_COLOR:
		case B_DOCUMENT_TEXT_COLOR:
		case B_CONTROL_TEXT_COLOR:
		case B_WINDOW_TEXT_COLOR:
		case B_TOOL_TIP_TEXT_COLOR:
			return make_color(0, 0, 0);
		case B_MENU_SELECTED_BACKGROUND_COLOR:
			return make_color(115, 120, 184);
		case B_MENU_SELECTED_ITEM_TEXT_COLOR:
			return make_color(255, 255, 255);
		case B_MENU_SELECTED_BORDER_COLOR:
		case B_CONTROL_BORDER_COLOR:
			return make_color(96, 96, 96);
		case B_WINDOW_TAB_COLOR:
			return make_color(255, 203, 0);
		case B_WINDOW_INACTIVE_TAB_COLOR:
			return make_color(232, 232, 232);
		case B_WINDOW_INACTIVE_TEXT_COLOR:
			return make_color(80, 80, 80);
		case B_KEYBOARD_NAVIGATION_COLOR:
		case B_NAVIGATION_PULSE_COLOR:
		case B_CONTROL_HIGHLIGHT_COLOR:
			return make_color(0, 0, 229);
		case B_DESKTOP_COLOR:
			return make_color(51, 102, 152);
		case B_DOCUMENT_BACKGROUND_COLOR:
		case B_SHINE_COLOR:
			return make_color(255, 255, 255);
		case B_SHADOW_COLOR:
			return make_color(0, 0, 0);
		case B_TOOL_TIP_BACKGROUND_COLOR:
			return make_color(255, 255, 210);
		case B_SUCCESS_COLOR:
			return make_color(0, 255, 0);
		case B_FAILURE_COLOR:
			return make_color(255, 0, 0);
	}
	// A constant with no case above comes out black.
	return make_color(0, 0, 0);
}

rgb_color tint_color(rgb_color color, float tint)
{
	// NaN fails both comparisons below and would end up clamped to 0, turning the colour black.
	if (std::isnan(tint))
		return color;
	auto channel = [tint](uint8 value) -> uint8 {
		float result;
		if (tint <= 1.0f) {
			// Lighten: move towards white by (1 - tint).
			float amount = tint < 0 ? 1.0f : 1.0f - tint;
			// At tint 0.5 a channel of 216 gains half of the 39 left to white: 235.5, rounded to
			// 236. At tint 1 nothing is added.
			result = value + (255.0f - value) * amount;
		} else {
			// Darken: scale towards black, black at 2.
			float factor = tint > 2.0f ? 0.0f : 2.0f - tint;
			// At tint 1.5 the factor is 0.5, so 216 becomes 108.
			result = value * factor;
		}
		return static_cast<uint8>(std::lround(std::fmin(std::fmax(result, 0.0f), 255.0f)));
	};
	// Alpha passes through untinted.
	return make_color(channel(color.red), channel(color.green), channel(color.blue), color.alpha);
}
