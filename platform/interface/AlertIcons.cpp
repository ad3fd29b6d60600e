#include "AlertIcons.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <Alert.h>

namespace platform {

namespace {

struct Vec {
	double x;
	double y;
};

struct Colour {
	double r, g, b, a; // 0 ... 1, straight alpha
};

// Signed distances, negative inside: the shapes the icons are made of.
double Circle(Vec p, Vec centre, double radius)
{
	return std::hypot(p.x - centre.x, p.y - centre.y) - radius;
}

// A convex polygon with its corners in clockwise order (y down).
double Convex(Vec p, const std::vector<Vec>& corners)
{
	double distance = -1e9;
	for (size_t i = 0; i < corners.size(); i++) {
		Vec a = corners[i];
		Vec b = corners[(i + 1) % corners.size()];
		double ex = b.x - a.x;
		double ey = b.y - a.y;
		double length = std::hypot(ex, ey);
		// Negative on the inner side of a clockwise edge on a y-down grid.
		double side = ((p.x - a.x) * ey - (p.y - a.y) * ex) / length;
		distance = std::max(distance, side);
	}
	return distance;
}

double RoundedBar(Vec p, double left, double top, double right, double bottom, double radius)
{
	double qx = std::fabs(p.x - (left + right) / 2) - ((right - left) / 2 - radius);
	double qy = std::fabs(p.y - (top + bottom) / 2) - ((bottom - top) / 2 - radius);
	return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
	       radius;
}

// A line of `width` around the circle, above its centre only.
double Arch(Vec p, Vec centre, double radius, double width)
{
	double ring = std::fabs(Circle(p, centre, radius)) - width / 2;
	return p.y <= centre.y ? ring : std::max(ring, p.y - centre.y);
}

Colour Mix(Colour a, Colour b, double t)
{
	t = std::clamp(t, 0.0, 1.0);
	return {
	    a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// `over` laid on `under` with `coverage`.
Colour Over(Colour under, Colour over, double coverage)
{
	double a = over.a * coverage;
	double outA = a + under.a * (1 - a);
	if (outA <= 0)
		return {0, 0, 0, 0};
	auto channel = [&](double o, double u) { return (o * a + u * under.a * (1 - a)) / outA; };
	return {channel(over.r, under.r), channel(over.g, under.g), channel(over.b, under.b), outA};
}

Colour Rgb(int r, int g, int b, double a = 1)
{
	return {r / 255.0, g / 255.0, b / 255.0, a};
}

// One kind of icon: its outline shape, the mark on it and their colours.
struct Design {
	std::function<double(Vec)> shape;
	std::function<double(Vec)> mark;
	Colour light;
	Colour dark;
	Colour outline;
	Colour markColour;
	Vec shine;
	// Marks a design paints for itself (the bulb's base).
	std::function<Colour(Vec, Colour)> extra;
};

// The colour at one sample point, built up in layers: shadow, outline,
// shaded body, shine, mark.
Colour Sample(const Design& design, Vec p)
{
	Colour colour{0, 0, 0, 0};
	double shadow = design.shape(Vec{p.x - 1.5, p.y - 1.5});
	if (shadow < 0)
		colour = Over(colour, Rgb(0, 0, 0, 0.3), 1);
	double body = design.shape(p);
	if (body < 0) {
		colour = Over(colour, design.outline, 1);
		if (body < -1.3) {
			// Lighter towards the shine, darker away from it.
			double reach = std::hypot(p.x - design.shine.x, p.y - design.shine.y) / 26.0;
			colour = Over(colour, Mix(design.light, design.dark, reach), 1);
			double shine = Circle(p, design.shine, 3.2);
			if (shine < 0)
				colour = Over(colour, Rgb(255, 255, 255, 0.55 * std::min(1.0, -shine / 2)), 1);
		}
	}
	if (design.extra)
		colour = design.extra(p, colour);
	if (design.mark && design.mark(p) < 0)
		colour = Over(colour, design.markColour, 1);
	return colour;
}

Design InfoDesign()
{
	Design d;
	// A round bubble with a short tail to the lower left.
	d.shape = [](Vec p) {
		double round = Circle(p, Vec{16.5, 13.5}, 12.5);
		double tail = Convex(p, {Vec{7.5, 19.5}, Vec{14.5, 24.5}, Vec{4.0, 29.5}});
		return std::min(round, tail);
	};
	d.mark = [](Vec p) {
		double dot = Circle(p, Vec{16.5, 7.3}, 2.1);
		double stem = RoundedBar(p, 14.6, 11.0, 18.4, 20.5, 0.8);
		double foot = RoundedBar(p, 13.2, 19.0, 19.8, 21.0, 0.6);
		double cap = RoundedBar(p, 13.4, 11.0, 18.4, 12.6, 0.5);
		return std::min({dot, stem, foot, cap});
	};
	d.light = Rgb(120, 170, 255);
	d.dark = Rgb(20, 60, 170);
	d.outline = Rgb(0, 20, 80);
	d.markColour = Rgb(255, 255, 255);
	d.shine = Vec{10.5, 7.5};
	return d;
}

Design IdeaDesign()
{
	Design d;
	d.shape = [](Vec p) {
		double glass = Circle(p, Vec{16, 12}, 10.5);
		double neck = Convex(p, {Vec{10.5, 17}, Vec{21.5, 17}, Vec{20, 24}, Vec{12, 24}});
		return std::min(glass, neck);
	};
	// The screw base: grey bands under the glass.
	d.extra = [](Vec p, Colour under) {
		double base = RoundedBar(p, 11.5, 23.0, 20.5, 29.0, 1.0);
		double shadow = RoundedBar(Vec{p.x - 1.5, p.y - 1.5}, 11.5, 23.0, 20.5, 29.0, 1.0);
		if (shadow < 0 && base >= 0)
			under = Over(under, Rgb(0, 0, 0, 0.3), 1);
		if (base < 0) {
			under = Over(under, Rgb(40, 40, 40), 1);
			if (base < -1.3) {
				bool band = static_cast<int>(std::floor(p.y - 23.0)) % 2 == 0;
				under = Over(under, band ? Rgb(200, 200, 200) : Rgb(130, 130, 130), 1);
			}
		}
		return under;
	};
	// The glowing filament on its two wires.
	d.mark = [](Vec p) {
		double coil = Arch(p, Vec{16, 14}, 2.6, 1.3);
		double left = RoundedBar(p, 13.0, 14.0, 13.8, 22.5, 0.4);
		double right = RoundedBar(p, 18.2, 14.0, 19.0, 22.5, 0.4);
		return std::min({coil, left, right});
	};
	d.light = Rgb(255, 255, 200);
	d.dark = Rgb(240, 190, 0);
	d.outline = Rgb(90, 60, 0);
	d.markColour = Rgb(200, 90, 0);
	d.shine = Vec{11.5, 7.5};
	return d;
}

Design WarningDesign()
{
	Design d;
	d.shape = [](Vec p) {
		// Corners rounded by taking the triangle a little in and out again.
		return Convex(p, {Vec{16, 3.5}, Vec{29.0, 27.5}, Vec{3.0, 27.5}}) - 1.0;
	};
	d.mark = [](Vec p) {
		double bar = Convex(p, {Vec{14.3, 10}, Vec{17.7, 10}, Vec{16.8, 19.5}, Vec{15.2, 19.5}});
		double dot = Circle(p, Vec{16, 23}, 1.8);
		return std::min(bar, dot);
	};
	d.light = Rgb(255, 250, 150);
	d.dark = Rgb(240, 170, 0);
	d.outline = Rgb(70, 40, 0);
	d.markColour = Rgb(0, 0, 0);
	d.shine = Vec{14.0, 9.0};
	return d;
}

Design StopDesign()
{
	Design d;
	d.shape = [](Vec p) {
		std::vector<Vec> corners;
		for (int i = 0; i < 8; i++) {
			double angle = (i * 45.0 + 22.5 - 90.0) * M_PI / 180.0;
			corners.push_back(Vec{15.5 + 13.6 * std::cos(angle), 15.0 + 13.6 * std::sin(angle)});
		}
		return Convex(p, corners);
	};
	d.mark = [](Vec p) {
		double bar = Convex(p, {Vec{13.9, 6.5}, Vec{17.1, 6.5}, Vec{16.4, 18.5}, Vec{14.6, 18.5}});
		double dot = Circle(p, Vec{15.5, 22.3}, 2.0);
		return std::min(bar, dot);
	};
	d.light = Rgb(255, 120, 110);
	d.dark = Rgb(180, 0, 0);
	d.outline = Rgb(70, 0, 0);
	d.markColour = Rgb(255, 255, 255);
	d.shine = Vec{10.0, 8.0};
	return d;
}

} // namespace

std::vector<uint32> AlertIconPixels(int32 type, int32 scale)
{
	if (scale < 1 || scale > 4)
		return {};
	Design design;
	switch (type) {
		case B_INFO_ALERT:
			design = InfoDesign();
			break;
		case B_IDEA_ALERT:
			design = IdeaDesign();
			break;
		case B_WARNING_ALERT:
			design = WarningDesign();
			break;
		case B_STOP_ALERT:
			design = StopDesign();
			break;
		default:
			return {};
	}
	constexpr int kSamples = 4;
	const int32 side = kAlertIconSize * scale;
	std::vector<uint32> pixels(static_cast<size_t>(side) * side);
	for (int32 y = 0; y < side; y++) {
		for (int32 x = 0; x < side; x++) {
			// The mean of the samples, in premultiplied colour; the shapes
			// are laid out on the 32-unit grid.
			double a = 0, r = 0, g = 0, b = 0;
			for (int sy = 0; sy < kSamples; sy++) {
				for (int sx = 0; sx < kSamples; sx++) {
					Vec p{(x + (sx + 0.5) / kSamples) / scale, (y + (sy + 0.5) / kSamples) / scale};
					Colour c = Sample(design, p);
					a += c.a;
					r += c.r * c.a;
					g += c.g * c.a;
					b += c.b * c.a;
				}
			}
			double n = kSamples * kSamples;
			a /= n;
			uint32 pixel = 0;
			if (a > 0) {
				auto byte = [](double v) {
					return static_cast<uint32>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
				};
				pixel =
				    byte(a) << 24 | byte(r / n / a) << 16 | byte(g / n / a) << 8 | byte(b / n / a);
			}
			pixels[static_cast<size_t>(y) * side + x] = pixel;
		}
	}
	return pixels;
}

} // namespace platform
