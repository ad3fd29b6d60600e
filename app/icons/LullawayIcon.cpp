#include "LullawayIcon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Below this size edges are moved to whole pixels.
constexpr int32 kHintedBelow = 64;
// Samples per pixel along each axis.
constexpr int32 kSamples = 4;
constexpr double kGrid = 16;
constexpr int32 kSvgSide = 256;

struct Colour {
	uint8 red, green, blue;
	double alpha;
};

// A vertical gradient from `top` at `fromY` to `bottom` at `toY` (grid
// units); a solid colour when the two are the same.
struct Paint {
	Colour top;
	Colour bottom;
	double fromY;
	double toY;
};

enum class Form {
	kBox,  // a rectangle whose chosen corners are rounded
	kOval, // the ellipse inside the box
	kDome, // the upper half of an ellipse standing on the box's bottom edge
};

enum Corner : uint8 {
	kTopLeft = 1,
	kTopRight = 2,
	kBottomRight = 4,
	kBottomLeft = 8,
	kAllCorners = 15,
};

struct Shape {
	Form form;
	double left, top, right, bottom;
	Paint paint;
	double radius = 0;
	uint8 corners = 0;
	// Drawn only at this size and larger (a detail too fine for less).
	int32 fromSide = 0;
};

constexpr Colour kOutline = {64, 64, 64, 1};

constexpr Paint Solid(Colour colour)
{
	return {colour, colour, 0, 1};
}

constexpr Paint Fade(Colour top, Colour bottom, double fromY, double toY)
{
	return {top, bottom, fromY, toY};
}

// The cap, back to front.
const Shape kShapes[] = {
    // The visor, under the band, to the lower right.
    {Form::kBox, 6, 11, 15, 14, Solid(kOutline), 3, kBottomLeft},
    {Form::kBox, 6, 11, 14, 13, Fade({222, 174, 70, 1}, {196, 144, 44, 1}, 11, 13), 2, kBottomLeft},
    // The dome's rings, each a unit inside the one before.
    {Form::kDome, 0, 2, 16, 9, Solid(kOutline)},
    {Form::kDome, 1, 3, 15, 9, Fade({255, 172, 32, 1}, {244, 136, 0, 1}, 3, 9)},
    {Form::kDome, 2, 4, 14, 9, Fade({255, 255, 96, 1}, {246, 222, 0, 1}, 4, 9)},
    {Form::kDome, 3, 5, 13, 9, Fade({48, 136, 255, 1}, {0, 88, 224, 1}, 5, 9)},
    {Form::kDome, 4, 6, 12, 9, Fade({40, 184, 40, 1}, {0, 136, 0, 1}, 6, 9)},
    // A gloss over the top of the dome and the shine.
    {Form::kDome, 1, 3, 15, 9, Fade({255, 255, 255, 0.45}, {255, 255, 255, 0}, 3, 6.5), 0, 0, 32},
    {Form::kOval, 6.9, 6.9, 8.1, 8.1, Solid({255, 255, 255, 1})},
    // The band, whose outline carries on the dome's.
    {Form::kBox, 0, 9, 16, 12, Solid(kOutline), 1, kBottomLeft | kBottomRight},
    {Form::kBox, 1, 9, 15, 11, Fade({226, 178, 74, 1}, {192, 140, 40, 1}, 9, 11)},
    // The propeller: a stem and two blades.
    {Form::kBox, 7, 0, 9, 2, Solid({0, 0, 0, 1})},
    {Form::kBox, 1, 0, 7, 1, Fade({32, 32, 200, 1}, {0, 0, 136, 1}, 0, 1), 0.5, kAllCorners},
    {Form::kBox, 9, 0, 15, 1, Fade({32, 32, 200, 1}, {0, 0, 136, 1}, 0, 1), 0.5, kAllCorners},
};

// A shape in the pixels of one size.
struct Placed {
	Form form;
	double left, top, right, bottom;
	double radius;
	uint8 corners;
	Paint paint; // fromY and toY in pixels
};

Placed Place(const Shape& shape, int32 side)
{
	double scale = side / kGrid;
	bool hinted = side < kHintedBelow;
	// Whole pixels, rounded away from the middle on both halves alike.
	auto x = [&](double units) {
		double at = units * scale;
		if (!hinted)
			return at;
		return at <= side / 2.0 ? std::floor(at + 0.5) : side - std::floor(side - at + 0.5);
	};
	auto y = [&](double units) {
		double at = units * scale;
		return hinted ? std::floor(at + 0.5) : at;
	};
	Placed placed{shape.form, x(shape.left), y(shape.top), x(shape.right), y(shape.bottom),
	    shape.radius * scale, shape.corners, shape.paint};
	placed.paint.fromY = shape.paint.fromY * scale;
	placed.paint.toY = shape.paint.toY * scale;
	double half = std::min(placed.right - placed.left, placed.bottom - placed.top) / 2;
	placed.radius = std::min(placed.radius, half);
	return placed;
}

bool InsideCorner(double px, double py, double cx, double cy, double radius)
{
	return std::hypot(px - cx, py - cy) <= radius;
}

bool Inside(const Placed& s, double px, double py)
{
	switch (s.form) {
		case Form::kBox: {
			if (px < s.left || px >= s.right || py < s.top || py >= s.bottom)
				return false;
			double r = s.radius;
			if ((s.corners & kTopLeft) && px < s.left + r && py < s.top + r)
				return InsideCorner(px, py, s.left + r, s.top + r, r);
			if ((s.corners & kTopRight) && px > s.right - r && py < s.top + r)
				return InsideCorner(px, py, s.right - r, s.top + r, r);
			if ((s.corners & kBottomRight) && px > s.right - r && py > s.bottom - r)
				return InsideCorner(px, py, s.right - r, s.bottom - r, r);
			if ((s.corners & kBottomLeft) && px < s.left + r && py > s.bottom - r)
				return InsideCorner(px, py, s.left + r, s.bottom - r, r);
			return true;
		}
		case Form::kOval: {
			double rx = (s.right - s.left) / 2;
			double ry = (s.bottom - s.top) / 2;
			double dx = (px - (s.left + rx)) / rx;
			double dy = (py - (s.top + ry)) / ry;
			return dx * dx + dy * dy <= 1;
		}
		case Form::kDome: {
			if (py > s.bottom)
				return false;
			double rx = (s.right - s.left) / 2;
			double ry = s.bottom - s.top;
			double dx = (px - (s.left + rx)) / rx;
			double dy = (py - s.bottom) / ry;
			return dx * dx + dy * dy <= 1;
		}
	}
	return false;
}

// Premultiplied colour, 0 ... 1.
struct Mixed {
	double a = 0, r = 0, g = 0, b = 0;
};

void PaintOver(Mixed* under, const Paint& paint, double py)
{
	double span = paint.toY - paint.fromY;
	double t = span > 0 ? std::clamp((py - paint.fromY) / span, 0.0, 1.0) : 0;
	auto mix = [t](double a, double b) { return a + (b - a) * t; };
	double alpha = mix(paint.top.alpha, paint.bottom.alpha);
	double keep = 1 - alpha;
	under->a = alpha + under->a * keep;
	under->r = alpha * mix(paint.top.red, paint.bottom.red) / 255 + under->r * keep;
	under->g = alpha * mix(paint.top.green, paint.bottom.green) / 255 + under->g * keep;
	under->b = alpha * mix(paint.top.blue, paint.bottom.blue) / 255 + under->b * keep;
}

uint32 Pack(const Mixed& sum, double count)
{
	double a = sum.a / count;
	if (a <= 0)
		return 0;
	auto byte = [](double v) {
		return static_cast<uint32>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
	};
	return byte(a) << 24 | byte(sum.r / count / a) << 16 | byte(sum.g / count / a) << 8 |
	       byte(sum.b / count / a);
}

std::string Number(double value)
{
	char text[32];
	snprintf(text, sizeof(text), "%.3f", value);
	std::string number = text;
	number.erase(number.find_last_not_of('0') + 1);
	if (number.back() == '.')
		number.pop_back();
	return number == "-0" ? "0" : number;
}

std::string Hex(const Colour& colour)
{
	char text[8];
	snprintf(text, sizeof(text), "#%02x%02x%02x", colour.red, colour.green, colour.blue);
	return text;
}

// The outline of a box as a path, corner by corner from the top left.
std::string BoxPath(const Placed& s)
{
	auto corner = [&](uint8 which) { return (s.corners & which) ? s.radius : 0.0; };
	double tl = corner(kTopLeft), tr = corner(kTopRight);
	double br = corner(kBottomRight), bl = corner(kBottomLeft);
	auto arc = [](double r, double x, double y) {
		return r > 0 ? " A" + Number(r) + "," + Number(r) + " 0 0 1 " + Number(x) + "," + Number(y)
		             : std::string();
	};
	return "M" + Number(s.left + tl) + "," + Number(s.top) + " H" + Number(s.right - tr) +
	       arc(tr, s.right, s.top + tr) + " V" + Number(s.bottom - br) +
	       arc(br, s.right - br, s.bottom) + " H" + Number(s.left + bl) +
	       arc(bl, s.left, s.bottom - bl) + " V" + Number(s.top + tl) +
	       arc(tl, s.left + tl, s.top) + " Z";
}

std::string Fill(const Placed& s, int index, std::string* definitions)
{
	const Paint& p = s.paint;
	auto stop = [](const char* offset, const Colour& c) {
		return std::string("<stop offset=\"") + offset + "\" stop-color=\"" + Hex(c) +
		       "\" stop-opacity=\"" + Number(c.alpha) + "\"/>";
	};
	bool solid = p.top.red == p.bottom.red && p.top.green == p.bottom.green &&
	             p.top.blue == p.bottom.blue && p.top.alpha == p.bottom.alpha;
	if (solid) {
		std::string fill = "fill=\"" + Hex(p.top) + "\"";
		return p.top.alpha < 1 ? fill + " fill-opacity=\"" + Number(p.top.alpha) + "\"" : fill;
	}
	std::string id = "paint" + std::to_string(index);
	*definitions += "  <linearGradient id=\"" + id +
	                "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" + Number(p.fromY) +
	                "\" x2=\"0\" y2=\"" + Number(p.toY) + "\">" + stop("0", p.top) +
	                stop("1", p.bottom) + "</linearGradient>\n";
	return "fill=\"url(#" + id + ")\"";
}

} // namespace

std::vector<uint32> LullawayIconPixels(int32 side)
{
	if (side < 1 || side > kLullawayIconMaxSide)
		return {};
	std::vector<Placed> shapes;
	for (const Shape& shape : kShapes) {
		if (side >= shape.fromSide)
			shapes.push_back(Place(shape, side));
	}
	std::vector<uint32> pixels(static_cast<size_t>(side) * side);
	for (int32 y = 0; y < side; y++) {
		for (int32 x = 0; x < side; x++) {
			Mixed sum;
			for (int32 sy = 0; sy < kSamples; sy++) {
				double py = y + (sy + 0.5) / kSamples;
				for (int32 sx = 0; sx < kSamples; sx++) {
					double px = x + (sx + 0.5) / kSamples;
					Mixed sample;
					for (const Placed& shape : shapes) {
						if (Inside(shape, px, py))
							PaintOver(&sample, shape.paint, py);
					}
					sum.a += sample.a;
					sum.r += sample.r;
					sum.g += sample.g;
					sum.b += sample.b;
				}
			}
			pixels[static_cast<size_t>(y) * side + x] = Pack(sum, kSamples * kSamples);
		}
	}
	return pixels;
}

std::string LullawayIconSvg()
{
	std::string definitions;
	std::string body;
	int index = 0;
	for (const Shape& shape : kShapes) {
		Placed s = Place(shape, kSvgSide);
		std::string fill = Fill(s, index++, &definitions);
		switch (s.form) {
			case Form::kBox:
				body += "  <path d=\"" + BoxPath(s) + "\" " + fill + "/>\n";
				break;
			case Form::kOval:
				body += "  <ellipse cx=\"" + Number((s.left + s.right) / 2) + "\" cy=\"" +
				        Number((s.top + s.bottom) / 2) + "\" rx=\"" +
				        Number((s.right - s.left) / 2) + "\" ry=\"" +
				        Number((s.bottom - s.top) / 2) + "\" " + fill + "/>\n";
				break;
			case Form::kDome:
				body += "  <path d=\"M" + Number(s.left) + "," + Number(s.bottom) + " A" +
				        Number((s.right - s.left) / 2) + "," + Number(s.bottom - s.top) +
				        " 0 0 1 " + Number(s.right) + "," + Number(s.bottom) + " Z\" " + fill +
				        "/>\n";
				break;
		}
	}
	std::string size = std::to_string(kSvgSide);
	return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
	       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
	       size + "\" height=\"" + size + "\" viewBox=\"0 0 " + size + " " + size +
	       "\">\n  <title>Lullaway</title>\n  <defs>\n" + definitions + "  </defs>\n" + body +
	       "</svg>\n";
}
