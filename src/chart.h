// The day table as a picture: one self-contained SVG document with the index's
// value above and the theoretical maximum number of traded indexes below, over
// one axis of the days in the order of collection.
#ifndef KESTRUM_CHART_H_
#define KESTRUM_CHART_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "day_table.h"

namespace kestrum {

// The picture's size and its plot areas, in pixels.
inline constexpr int CHART_WIDTH = 1100;
inline constexpr int CHART_HEIGHT = 600;
inline constexpr int PLOT_LEFT = 80;
inline constexpr int PLOT_RIGHT = 860;  // PLOT_RIGHT - PLOT_LEFT pixel columns
inline constexpr int VALUE_TOP = 70;
inline constexpr int VALUE_BOTTOM = 250;
inline constexpr int MAXIMA_TOP = 285;
inline constexpr int MAXIMA_BOTTOM = 535;
inline constexpr std::size_t CHART_COLOURS = 8;  // the constituents that get a colour each

// Draws slots 1 to usedSlots of table for the index named indexName. Days lie in
// slot order, one per pixel column or wider; where there are more days than
// columns each column draws the range of its days, so that the document's size
// is bounded whatever the number of days. Dates are taken as given (YYYYMMDD
// numbers, not checked as calendar dates): a year tick stands wherever the year
// part changes from one day to the next. Days that no constituent row lowered
// are drawn as a grey band; values that are 0, negative, infinite or NaN are
// left out and counted. A table without days gives a picture that says so. The
// same table gives the same bytes; every number is plain decimal text. Names are
// shortened to the room they have and isolated from the chart's own words
// (appendName), and tick labels take a shorter form where they would not fit left
// of the plot (axisLabels).
std::string renderChart(std::string_view indexName, const DayTable& table);

namespace detail {

// Appends value rounded to a multiple of 0.1, halves away from zero, as plain
// decimal text without a trailing ".0" ("12.3", "-0.5", "7"). Values outside
// +-1e12 are clamped there.
void appendTenths(std::string& out, double value);

// A tick label's number: mantissa x 10^exponent, mantissa >= 0.
struct RoundNumber {
  std::uint64_t mantissa;
  int exponent;
};

// Appends number as a tick label, exact: digits grouped in threes by thin spaces
// ("1 000", "0.05", "25 000"); from 10^10 and below 10^-4, or always when
// exponentForm, in exponent form ("1e10", "2.5e-7", "2.05e9").
void appendRoundNumber(std::string& out, RoundNumber number, bool exponentForm = false);

// The labels of one value axis and the font size they are drawn at. They are all
// grouped digits where every one fits left of the plot, else all in exponent form
// where those fit, else the narrower form in the size that makes it fit.
struct AxisLabels {
  std::vector<std::string> texts;
  double fontSize;
};
AxisLabels axisLabels(std::span<const RoundNumber> ticks);

// The widest that bytes, shown as appendXmlText shows them, can be drawn in
// pixels at fontSize in the chart's fonts: whichever of DejaVu Sans and its usual
// stand-in (Liberation Sans, of Arial's widths) draws it wider, with every code
// point outside ASCII as wide as the widest glyph of DejaVu Sans.
double textWidth(std::string_view bytes, double fontSize, bool bold);

// The maxCodePoints for appendXmlText under which bytes, with its ellipsis where
// it is shortened, is at most maxWidth pixels wide at fontSize and at most
// maxCodePoints code points long: SIZE_MAX where the whole text fits.
std::size_t codePointsThatFit(std::string_view bytes, double maxWidth, double fontSize, bool bold,
                              std::size_t maxCodePoints);

// Appends bytes as XML character data: valid UTF-8 passes with & < > " '
// escaped; a byte that is not part of valid UTF-8, a control character, a line or
// paragraph separator (U+2028, U+2029), a directional embedding, override or
// isolate (U+202A to U+202E, U+2066 to U+2069) or a code point XML does not allow
// becomes U+FFFD. At most maxCodePoints code points are written; a longer text
// ends in an ellipsis (U+2026) instead.
void appendXmlText(std::string& out, std::string_view bytes, std::size_t maxCodePoints = SIZE_MAX);

// Appends a name as appendXmlText does, isolated from the words around it: a name
// that shows a code point past ASCII is put between U+2068 FIRST STRONG ISOLATE
// and U+2069 POP DIRECTIONAL ISOLATE, so that its right-to-left letters keep to
// themselves. ASCII and U+FFFD have no direction of their own, so a name of only
// those is written as it is.
void appendName(std::string& out, std::string_view bytes, std::size_t maxCodePoints = SIZE_MAX);

}  // namespace detail

}  // namespace kestrum

#endif  // KESTRUM_CHART_H_
