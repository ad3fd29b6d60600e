/*
 * Defines the constants for the origin point and the transparent colour.
 */
#include <GraphicsDefs.h>
#include <Point.h>

const BPoint B_ORIGIN(0, 0);
const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
