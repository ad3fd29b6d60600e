// A progress bar with texts: the label and text on the left above the bar,
// the trailing text and trailing label on the right. Its value runs from 0
// to the maximum value (100 by default) and is kept within that range.
#pragma once

#include <String.h>
#include <View.h>

class BStatusBar : public BView {
public:
	BStatusBar(BRect frame, const char* name, const char* label = nullptr,
	    const char* trailingLabel = nullptr);
	~BStatusBar() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;

	// Texts; null leaves the text as it is in Update() and SetTo().
	void SetText(const char* text);
	const char* Text() const { return fText.String(); }
	void SetTrailingText(const char* text);
	const char* TrailingText() const { return fTrailingText.String(); }
	const char* Label() const { return fLabel.String(); }
	const char* TrailingLabel() const { return fTrailingLabel.String(); }

	void SetMaxValue(float max);
	float MaxValue() const { return fMax; }
	// Moves the value by `delta`.
	void Update(float delta, const char* text = nullptr, const char* trailingText = nullptr);
	void SetTo(float value, const char* text = nullptr, const char* trailingText = nullptr);
	float CurrentValue() const { return fCurrent; }
	// Value 0, maximum 100, texts empty, labels replaced.
	void Reset(const char* label = nullptr, const char* trailingLabel = nullptr);

	void SetBarColor(rgb_color color);
	rgb_color BarColor() const { return fBarColor; }
	void SetBarHeight(float height);
	float BarHeight() const { return fBarHeight; }

private:
	BString fLabel;
	BString fTrailingLabel;
	BString fText;
	BString fTrailingText;
	float fMax = 100.0f;
	float fCurrent = 0.0f;
	float fBarHeight = 16.0f;
	rgb_color fBarColor;
};
