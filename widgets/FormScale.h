#pragma once
// Forms keep their sizes at 120 pixels per inch, where they were laid out; Qt lays out in logical
// pixels of 96 per inch, so every size is scaled once by this factor when a form is built.

class QWidget;

namespace tolvaran {

inline constexpr double kFormScale = 96.0 / 120.0;

int Scaled(int pixels);

// Sets the font's pixel height from the dynamic property "pixelHeight120", if the widget has it.
void ScaleFont(QWidget* widget);

// Scales the fonts, limits, layout margins and, for children placed by coordinates, the places and
// sizes of all child widgets below `parent` (not `parent` itself, nor other windows).
void ScaleChildren(QWidget* parent);

} // namespace tolvaran
