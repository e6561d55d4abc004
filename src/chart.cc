#include "chart.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <vector>

namespace kestrum {
namespace {

// Colours that stay apart from one another, on white and for most colour vision.
constexpr std::array<const char*, CHART_COLOURS> kColours = {
    "#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948", "#b07aa1", "#ff9da7"};
constexpr char kOthersColour[] = "#707070";
constexpr char kBandColour[] = "#e2e2e2";
constexpr char kLineColour[] = "#1f3f73";
constexpr char kGridColour[] = "#ececec";
constexpr char kFrameColour[] = "#9a9a9a";
constexpr char kThinSpace[] = "\xE2\x80\x89";
constexpr std::size_t kOthers = CHART_COLOURS;  // group of the constituents without a colour
constexpr std::size_t kGroups = CHART_COLOURS + 1;
constexpr double kPlotWidth = PLOT_RIGHT - PLOT_LEFT;
constexpr int kLegendLeft = 880;
constexpr int kLegendRight = 1090;
constexpr std::size_t kLegendNameMax = 16;  // code points of a name in the legend
constexpr std::size_t kTitleNameMax = 40;
constexpr double kLegendGap = 6;  // between a legend name and its share
constexpr double kHeadingSize = 17;
constexpr char kHeadingWords[] = ": theoretical maximum number of traded indexes";

// A value a panel can place: the log scale has no room for 0 and below.
bool drawable(float value) { return std::isfinite(value) && value > 0; }

bool lowered(const DaySlot& day) { return !day.limitName.empty(); }

std::uint32_t yearOf(std::uint32_t date) { return date / 10000u; }

void appendUnsigned(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Share of total as a percentage with one decimal, rounded half up: "12.5%".
void appendShare(std::string& out, std::size_t count, std::size_t total) {
  const std::uint64_t tenths = total == 0 ? 0 : (std::uint64_t{count} * 2000 + total) / (2 * total);
  appendUnsigned(out, tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
  out += '%';
}

void appendDays(std::string& out, std::size_t days) {
  appendUnsigned(out, days);
  out += days == 1 ? " day" : " days";
}

// Everything the chart says about the days, before anything is drawn.
struct Summary {
  struct Limiter {
    std::string_view name;
    std::size_t days = 0;
  };
  // The drawable values of a panel: their range, and how many were left out.
  struct Range {
    double low = 0, high = 0;  // both 0 while none is drawable
    std::size_t leftOut = 0;
    bool empty() const { return high == 0; }
    void add(float value) {
      if (!drawable(value)) {
        ++leftOut;
      } else {
        low = empty() ? value : std::min<double>(low, value);
        high = std::max<double>(high, value);
      }
    }
  };
  std::size_t days = 0;
  std::size_t notLowered = 0;
  Range values;                   // the index values of all days
  Range maxima;                   // the maxima of the lowered days
  std::vector<Limiter> coloured;  // the constituents that limit on the most days, most first
  std::size_t otherConstituents = 0;
  std::size_t otherDays = 0;
};

Summary summarise(std::span<const DaySlot> days) {
  Summary s;
  s.days = days.size();
  std::map<std::string_view, std::size_t> limits;
  for (const DaySlot& day : days) {
    s.values.add(day.indexValue);
    if (!lowered(day)) {
      ++s.notLowered;
      continue;
    }
    ++limits[day.limitName];
    s.maxima.add(day.maxIndexes);
  }
  std::vector<Summary::Limiter> ranked;
  for (const auto& [name, count] : limits) ranked.push_back({name, count});
  // Most days first; equal counts in byte order of the names, so the colours are fixed.
  std::stable_sort(
      ranked.begin(), ranked.end(),
      [](const Summary::Limiter& a, const Summary::Limiter& b) { return a.days > b.days; });
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (i < CHART_COLOURS) {
      s.coloured.push_back(ranked[i]);
    } else {
      ++s.otherConstituents;
      s.otherDays += ranked[i].days;
    }
  }
  return s;
}

std::size_t groupOf(const Summary& s, std::string_view limitName) {
  for (std::size_t g = 0; g < s.coloured.size(); ++g) {
    if (s.coloured[g].name == limitName) return g;
  }
  return kOthers;
}

// The days in pixel columns: bin b holds days begin(b) to begin(b + 1) - 1. Without
// days there are no bins, and nothing may ask for one.
struct Bins {
  std::size_t days = 0;
  std::size_t count = 0;
  explicit Bins(std::size_t n) : days(n), count(std::min<std::size_t>(n, PLOT_RIGHT - PLOT_LEFT)) {}
  std::size_t begin(std::size_t b) const { return b * days / count; }
  double left(std::size_t b) const { return PLOT_LEFT + kPlotWidth * real(b) / real(count); }
  double centre(std::size_t b) const {
    return PLOT_LEFT + kPlotWidth * (real(b) + 0.5) / real(count);
  }
  double width() const { return kPlotWidth / real(count); }
  // The x of the boundary before day i.
  double boundary(std::size_t i) const { return PLOT_LEFT + kPlotWidth * real(i) / real(days); }
  static double real(std::size_t n) { return static_cast<double>(n); }
};

// A tick of a value axis: where it stands and the number of its label.
struct Tick {
  double value;
  detail::RoundNumber number;
};

double powerOfTen(int exponent) { return std::pow(10.0, exponent); }

// A linear axis over the index values, padded, with round ticks 1, 2 or 5 x 10^k apart.
struct LinearAxis {
  double low = 0, high = 1;
  std::vector<Tick> ticks;

  LinearAxis(double lo, double hi) {
    if (hi > lo) {
      const double pad = (hi - lo) * 0.05;
      low = std::max(0.0, lo - pad);
      high = hi + pad;
    } else {
      low = lo * 0.9;
      high = hi * 1.1;
    }
    const double raw = (high - low) / 5;
    int k = static_cast<int>(std::floor(std::log10(raw)));
    const double f = raw / powerOfTen(k);
    std::uint64_t m = f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10;
    if (m == 10) {
      m = 1;
      ++k;
    }
    const double step = static_cast<double>(m) * powerOfTen(k);
    const double first = std::ceil(low / step);
    for (double j = first; j * step <= high && ticks.size() < 20; ++j) {
      ticks.push_back({j * step, {static_cast<std::uint64_t>(j) * m, k}});
    }
  }
  double y(double v) const {
    const double t = (v - low) / (high - low);
    return std::clamp(VALUE_BOTTOM - t * (VALUE_BOTTOM - VALUE_TOP), double{VALUE_TOP},
                      double{VALUE_BOTTOM});
  }
};

// A log axis over whole decades around the maxima, ticks at 1, 2 and 5 x 10^k for
// one or two decades, at powers of ten otherwise.
struct LogAxis {
  int low = 0, high = 1;
  std::vector<Tick> ticks;

  LogAxis(double lo, double hi) {
    low = static_cast<int>(std::floor(std::log10(lo)));
    high = static_cast<int>(std::ceil(std::log10(hi)));
    while (powerOfTen(low) > lo) --low;  // log10 may be one off near a power of ten
    while (powerOfTen(high) < hi) ++high;
    if (high <= low) high = low + 1;
    const int decades = high - low;
    const int stride = decades <= 8 ? 1 : (decades + 7) / 8;
    for (int e = low; e <= high; ++e) {
      if (decades <= 2) {
        for (std::uint64_t m : {1, 2, 5}) {
          if (m == 1 || e < high) ticks.push_back({static_cast<double>(m) * powerOfTen(e), {m, e}});
        }
      } else if ((e - low) % stride == 0) {
        ticks.push_back({powerOfTen(e), {1, e}});
      }
    }
  }
  double y(double v) const {
    const double t = (std::log10(v) - low) / (high - low);
    return std::clamp(MAXIMA_BOTTOM - t * (MAXIMA_BOTTOM - MAXIMA_TOP), double{MAXIMA_TOP},
                      double{MAXIMA_BOTTOM});
  }
};

// The document as it is written, with small helpers for numbers and attributes.
class Svg {
 public:
  std::string out;

  Svg& operator<<(std::string_view text) {
    out += text;
    return *this;
  }
  Svg& operator<<(double value) {
    detail::appendTenths(out, value);
    return *this;
  }
  Svg& operator<<(int value) {
    detail::appendTenths(out, value);
    return *this;
  }
  Svg& count(std::uint64_t value) {
    appendUnsigned(out, value);
    return *this;
  }
  Svg& name(std::string_view bytes, std::size_t maxCodePoints = SIZE_MAX) {
    detail::appendName(out, bytes, maxCodePoints);
    return *this;
  }
};

void openPanel(Svg& svg, std::string_view id, int top, std::string_view title) {
  svg << "<g id=\"" << id << "\">\n<text class=\"panel-title\" x=\"" << PLOT_LEFT << "\" y=\""
      << top - 8 << "\" font-weight=\"bold\">" << title << "</text>\n";
}

// The frame on top of what the panel drew, then the panel's end.
void closePanel(Svg& svg, int top, int bottom) {
  svg << "<rect class=\"plot\" x=\"" << PLOT_LEFT << "\" y=\"" << top << "\" width=\""
      << (PLOT_RIGHT - PLOT_LEFT) << "\" height=\"" << (bottom - top)
      << "\" fill=\"none\" stroke=\"" << kFrameColour << "\"/>\n</g>\n";
}

void writeNote(Svg& svg, int top, int bottom, std::string_view note) {
  svg << "<text class=\"note\" x=\"" << (PLOT_LEFT + PLOT_RIGHT) / 2 << "\" y=\""
      << (top + bottom) / 2 << "\" text-anchor=\"middle\" fill=\"#555555\">" << note << "</text>\n";
}

// Horizontal grid lines and labelled ticks at the left of a panel.
template <typename Axis>
void writeTicks(Svg& svg, const Axis& axis) {
  svg << "<g class=\"ticks\">\n<path fill=\"none\" stroke=\"" << kGridColour << "\" d=\"";
  for (const Tick& t : axis.ticks) {
    svg << "M" << PLOT_LEFT << " " << axis.y(t.value) << "H" << PLOT_RIGHT;
  }
  svg << "\"/>\n<path fill=\"none\" stroke=\"" << kFrameColour << "\" d=\"";
  for (const Tick& t : axis.ticks)
    svg << "M" << PLOT_LEFT - 5 << " " << axis.y(t.value) << "H" << PLOT_LEFT;
  svg << "\"/>\n";
  std::vector<detail::RoundNumber> numbers;
  for (const Tick& t : axis.ticks) numbers.push_back(t.number);
  const detail::AxisLabels labels = detail::axisLabels(numbers);
  for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
    svg << "<text class=\"tick\" x=\"" << PLOT_LEFT - 8 << "\" y=\""
        << axis.y(axis.ticks[i].value) + 4 << "\" text-anchor=\"end\" font-size=\""
        << labels.fontSize << "\">" << labels.texts[i] << "</text>\n";
  }
  svg << "</g>\n";
}

void writeValuePanel(Svg& svg, std::span<const DaySlot> days, const Summary& s, const Bins& bins) {
  openPanel(svg, "value-panel", VALUE_TOP, "index value");
  if (s.days == 0 || s.values.empty()) {
    writeNote(svg, VALUE_TOP, VALUE_BOTTOM, s.days == 0 ? "no days" : "no index value to draw");
    return closePanel(svg, VALUE_TOP, VALUE_BOTTOM);
  }
  const LinearAxis axis(s.values.low, s.values.high);
  writeTicks(svg, axis);

  // Each column goes from its first drawable value through its lowest and highest
  // to its last, so the line joins the columns and shows the range of each.
  std::string dots;
  Svg line;
  std::vector<bool> drawn(bins.count);
  for (std::size_t b = 0; b < bins.count; ++b) {
    double first = 0, low = 0, high = 0, last = 0;
    bool any = false;
    for (std::size_t i = bins.begin(b); i < bins.begin(b + 1); ++i) {
      const float v = days[i].indexValue;
      if (!drawable(v)) continue;
      if (!any) first = low = high = v;
      low = std::min<double>(low, v);
      high = std::max<double>(high, v);
      last = v;
      any = true;
    }
    drawn[b] = any;
    if (!any) continue;
    const double x = bins.centre(b);
    line << (b > 0 && drawn[b - 1] ? "L" : "M") << x << " " << axis.y(first);
    if (high != low || first != last) {
      line << "V" << axis.y(low) << "V" << axis.y(high) << "V" << axis.y(last);
    }
  }
  for (std::size_t b = 0; b < bins.count; ++b) {
    const bool alone =
        drawn[b] && (b == 0 || !drawn[b - 1]) && (b + 1 == bins.count || !drawn[b + 1]);
    if (!alone) continue;
    // A column without a drawn neighbour has no line through it: a dot shows it.
    for (std::size_t i = bins.begin(b); i < bins.begin(b + 1); ++i) {
      if (!drawable(days[i].indexValue)) continue;
      Svg dot;
      dot << "<circle class=\"value-dot\" cx=\"" << bins.centre(b) << "\" cy=\""
          << axis.y(days[i].indexValue) << "\" r=\"2.5\" fill=\"" << kLineColour << "\"/>\n";
      dots += dot.out;
      break;
    }
  }
  svg << "<path class=\"value-line\" fill=\"none\" stroke=\"" << kLineColour
      << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" d=\"" << line.out << "\"/>\n"
      << dots;
  closePanel(svg, VALUE_TOP, VALUE_BOTTOM);
}

void writeMaximaPanel(Svg& svg, std::span<const DaySlot> days, const Summary& s, const Bins& bins) {
  openPanel(svg, "maxima-panel", MAXIMA_TOP,
            "theoretical maximum number of traded indexes (log scale), coloured by limiting "
            "constituent");
  // The band of the days no constituent row lowered, one rectangle per run of columns.
  if (s.notLowered > 0) {
    svg << "<path class=\"not-lowered\" fill=\"" << kBandColour << "\" d=\"";
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t b = 0; b <= bins.count; ++b) {
      bool band = false;
      if (b < bins.count) {
        for (std::size_t i = bins.begin(b); i < bins.begin(b + 1) && !band; ++i)
          band = !lowered(days[i]);
      }
      if (band && !inRun) runStart = b;
      if (!band && inRun) {
        svg << "M" << bins.left(runStart) << " " << MAXIMA_TOP << "H" << bins.left(b) << "V"
            << MAXIMA_BOTTOM << "H" << bins.left(runStart) << "Z";
      }
      inRun = band;
    }
    svg << "\"/>\n";
  }
  if (s.days == 0 || s.maxima.empty()) {
    writeNote(svg, MAXIMA_TOP, MAXIMA_BOTTOM, s.days == 0 ? "no days" : "no maximum to draw");
    return closePanel(svg, MAXIMA_TOP, MAXIMA_BOTTOM);
  }
  const LogAxis axis(s.maxima.low, s.maxima.high);
  writeTicks(svg, axis);

  // Per column and limiting constituent, a mark from the lowest to the highest
  // maximum, at least as tall as it is wide.
  const double markWidth = std::clamp(bins.width() * 0.8, 1.0, 6.0);
  std::array<Svg, kGroups> marks;
  for (std::size_t b = 0; b < bins.count; ++b) {
    std::array<double, kGroups> top, bottom;
    top.fill(std::numeric_limits<double>::infinity());
    bottom.fill(-std::numeric_limits<double>::infinity());
    for (std::size_t i = bins.begin(b); i < bins.begin(b + 1); ++i) {
      if (!lowered(days[i]) || !drawable(days[i].maxIndexes)) continue;
      const std::size_t g = groupOf(s, days[i].limitName);
      const double y = axis.y(days[i].maxIndexes);
      top[g] = std::min(top[g], y);
      bottom[g] = std::max(bottom[g], y);
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
      if (top[g] > bottom[g]) continue;
      if (bottom[g] - top[g] < markWidth) {
        const double middle = (top[g] + bottom[g]) / 2;
        top[g] = middle - markWidth / 2;
        bottom[g] = middle + markWidth / 2;
      }
      marks[g] << "M" << bins.centre(b) << " " << top[g] << "V" << bottom[g];
    }
  }
  // The others first, then the coloured ones, the one with the most days on top.
  for (std::size_t k = 0; k < kGroups; ++k) {
    const std::size_t g = k == 0 ? kOthers : kGroups - 1 - k;
    if (marks[g].out.empty()) continue;
    svg << "<path class=\"marks\" fill=\"none\" stroke=\""
        << (g == kOthers ? kOthersColour : kColours[g]) << "\" stroke-width=\"" << markWidth
        << "\" d=\"" << marks[g].out << "\"/>\n";
  }
  closePanel(svg, MAXIMA_TOP, MAXIMA_BOTTOM);
}

// Year ticks where the year part of the date changes from one day to the next,
// at most one a pixel column; a label in the middle of each run of days of one
// year, where it has room beside the label before it.
void writeYearAxis(Svg& svg, std::span<const DaySlot> days, const Bins& bins) {
  svg << "<g id=\"year-axis\">\n";
  Svg grid, ticks, labels;
  long lastColumn = -1;
  double labelEnd = PLOT_LEFT - 20;
  std::size_t runStart = 0;
  for (std::size_t i = 1; i <= days.size(); ++i) {
    if (i < days.size() && yearOf(days[i].date) == yearOf(days[i - 1].date)) continue;
    const std::uint32_t year = yearOf(days[runStart].date);
    const double runWidth = bins.boundary(i) - bins.boundary(runStart);
    const double centre = (bins.boundary(runStart) + bins.boundary(i)) / 2;
    std::size_t digits = 1;
    for (std::uint32_t y = year; y >= 10; y /= 10) ++digits;
    const double labelWidth = 6.4 * static_cast<double>(digits);
    if (runWidth >= labelWidth / 2 && centre - labelWidth / 2 >= labelEnd + 4) {
      labels << "<text class=\"year\" x=\"" << centre << "\" y=\"" << MAXIMA_BOTTOM + 18
             << "\" text-anchor=\"middle\" font-size=\"10\">";
      labels.count(year) << "</text>\n";
      labelEnd = centre + labelWidth / 2;
    }
    if (i < days.size()) {
      const double x = bins.boundary(i);
      const long column = static_cast<long>(x);
      if (column != lastColumn) {
        grid << "M" << x << " " << VALUE_TOP << "V" << VALUE_BOTTOM << "M" << x << " " << MAXIMA_TOP
             << "V" << MAXIMA_BOTTOM;
        ticks << "M" << x << " " << MAXIMA_BOTTOM << "V" << MAXIMA_BOTTOM + 6;
        lastColumn = column;
      }
    }
    runStart = i;
  }
  if (!grid.out.empty()) {
    svg << "<path class=\"year-grid\" fill=\"none\" stroke=\"" << kGridColour << "\" d=\""
        << grid.out << "\"/>\n<path class=\"year-ticks\" fill=\"none\" stroke=\"" << kFrameColour
        << "\" d=\"" << ticks.out << "\"/>\n";
  }
  svg << labels.out << "</g>\n";
}

void writeLegendEntry(Svg& svg, int& y, std::string_view cls, const char* colour,
                      std::string_view name, std::size_t days, std::size_t total) {
  svg << "<g class=\"" << cls << "\">\n<rect x=\"" << kLegendLeft << "\" y=\"" << y - 10
      << "\" width=\"12\" height=\"12\" fill=\"" << colour << "\" stroke=\"" << kFrameColour
      << "\" stroke-width=\"0.5\"/>\n<text class=\"name\" x=\"" << kLegendLeft + 18 << "\" y=\""
      << y << "\">";
  // The name is shortened where it would reach its share, as it is past kLegendNameMax.
  std::string share;
  appendShare(share, days, total);
  const double room =
      kLegendRight - detail::textWidth(share, 12, false) - kLegendGap - (kLegendLeft + 18);
  svg.name(name, detail::codePointsThatFit(name, room, 12, false, kLegendNameMax))
      << "</text>\n<text class=\"share\" x=\"" << kLegendRight << "\" y=\"" << y
      << "\" text-anchor=\"end\">" << share << "</text>\n</g>\n";
  y += 20;
}

void writeLegend(Svg& svg, const Summary& s) {
  svg << "<g id=\"legend\">\n<text x=\"" << kLegendLeft << "\" y=\"" << VALUE_TOP - 8
      << "\" font-weight=\"bold\">limiting constituent</text>\n<text x=\"" << kLegendRight
      << "\" y=\"" << VALUE_TOP - 8 << "\" text-anchor=\"end\" font-weight=\"bold\">days</text>\n";
  int y = VALUE_TOP + 12;
  for (std::size_t g = 0; g < s.coloured.size(); ++g) {
    writeLegendEntry(svg, y, "limit", kColours[g], s.coloured[g].name, s.coloured[g].days, s.days);
  }
  if (s.otherConstituents > 0) {
    Svg name;
    name << "others (";
    name.count(s.otherConstituents) << ")";
    writeLegendEntry(svg, y, "others", kOthersColour, name.out, s.otherDays, s.days);
  }
  writeLegendEntry(svg, y, "not-lowered", kBandColour, "not lowered", s.notLowered, s.days);
  y += 10;
  svg << "<text class=\"left-out\" x=\"" << kLegendLeft << "\" y=\"" << y << "\">maxima left out: ";
  svg.count(s.maxima.leftOut) << "</text>\n";
  y += 18;
  svg << "<text class=\"left-out\" x=\"" << kLegendLeft << "\" y=\"" << y
      << "\">index values left out: ";
  svg.count(s.values.leftOut) << "</text>\n";
  y += 16;
  svg << "<text x=\"" << kLegendLeft << "\" y=\"" << y
      << "\" font-size=\"10\" fill=\"#555555\">(0, negative, infinite or NaN)</text>\n</g>\n";
}

// "36 days, 20240102 to 20261204", "1 day, 20240102" or "no days".
void appendSpan(Svg& svg, std::span<const DaySlot> days) {
  if (days.empty()) {
    svg << "no days";
    return;
  }
  appendDays(svg.out, days.size());
  svg << ", ";
  svg.count(days.front().date);
  if (days.size() > 1) {
    svg << " to ";
    svg.count(days.back().date);
  }
}

void writeDescription(Svg& svg, std::string_view indexName, std::span<const DaySlot> days,
                      const Summary& s) {
  svg << "<desc id=\"chart-desc\">Index value and theoretical maximum number of traded indexes "
         "of ";
  svg.name(indexName) << ", ";
  appendSpan(svg, days);
  svg << ".";
  if (!s.coloured.empty()) {
    svg << " Limiting constituents by share of the days:";
    for (std::size_t g = 0; g < s.coloured.size(); ++g) {
      svg << (g == 0 ? " " : ", ");
      svg.name(s.coloured[g].name) << " ";
      appendShare(svg.out, s.coloured[g].days, s.days);
    }
    if (s.otherConstituents > 0) {
      svg << ", ";
      svg.count(s.otherConstituents) << " others ";
      appendShare(svg.out, s.otherDays, s.days);
    }
    svg << ".";
  }
  svg << " Not lowered by any constituent row: ";
  appendDays(svg.out, s.notLowered);
  svg << ". Left out as 0, negative, infinite or NaN: ";
  svg.count(s.maxima.leftOut) << " maxima, ";
  svg.count(s.values.leftOut) << " index values.</desc>\n";
}

}  // namespace

std::string renderChart(std::string_view indexName, const DayTable& table) {
  const std::span<const DaySlot> days =
      table.slots.empty() ? std::span<const DaySlot>() : std::span(table.slots).subspan(1);
  const Summary s = summarise(days);
  const Bins bins(days.size());

  Svg svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\""
      << CHART_WIDTH << "\" height=\"" << CHART_HEIGHT << "\" viewBox=\"0 0 " << CHART_WIDTH << " "
      << CHART_HEIGHT
      << "\" role=\"img\" aria-labelledby=\"chart-title chart-desc\" "
         "font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n"
         "<title id=\"chart-title\">";
  svg.name(indexName) << kHeadingWords << ", ";
  appendSpan(svg, days);
  svg << "</title>\n";
  writeDescription(svg, indexName, days, s);
  svg << "<rect width=\"" << CHART_WIDTH << "\" height=\"" << CHART_HEIGHT
      << "\" fill=\"#ffffff\"/>\n<text id=\"heading\" x=\"" << PLOT_LEFT
      << "\" y=\"26\" font-size=\"" << kHeadingSize << "\" font-weight=\"bold\">";
  // The heading ends where the legend does, its name shortened to make it so.
  const double nameRoom =
      kLegendRight - PLOT_LEFT - detail::textWidth(kHeadingWords, kHeadingSize, true);
  svg.name(indexName,
           detail::codePointsThatFit(indexName, nameRoom, kHeadingSize, true, kTitleNameMax))
      << kHeadingWords << "</text>\n<text id=\"span\" x=\"" << PLOT_LEFT
      << "\" y=\"44\" fill=\"#444444\">";
  appendSpan(svg, days);
  svg << "</text>\n";
  writeYearAxis(svg, days, bins);  // first, so that its grid lies under the marks
  writeValuePanel(svg, days, s, bins);
  writeMaximaPanel(svg, days, s, bins);
  writeLegend(svg, s);
  svg << "</svg>\n";
  return std::move(svg.out);
}

namespace detail {

void appendTenths(std::string& out, double value) {
  if (std::isnan(value)) value = 0;
  value = std::clamp(value, -1e12, 1e12);
  const long long tenths = std::llround(value * 10);  // halves away from zero
  if (tenths < 0) out += '-';
  const auto magnitude = static_cast<std::uint64_t>(tenths < 0 ? -tenths : tenths);
  appendUnsigned(out, magnitude / 10);
  if (magnitude % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + magnitude % 10);
  }
}

void appendRoundNumber(std::string& out, RoundNumber number, bool exponentForm) {
  auto [mantissa, exponent] = number;
  if (mantissa == 0) {
    out += '0';
    return;
  }
  while (mantissa % 10 == 0) {
    mantissa /= 10;
    ++exponent;
  }
  char buffer[24] = {};
  const std::string_view digits(buffer,
                                std::to_chars(buffer, buffer + sizeof buffer, mantissa).ptr);
  const int size = static_cast<int>(digits.size());
  const int lead = size - 1 + exponent;  // the power of ten of the first digit
  if (exponentForm || lead >= 10 || lead < -4) {
    out += digits[0];
    if (size > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    if (lead < 0) out += '-';
    appendUnsigned(out, static_cast<std::uint64_t>(lead < 0 ? -lead : lead));
    return;
  }
  // The integer part, grouped in threes, then the fraction.
  std::string whole = exponent >= 0         ? std::string(digits) + std::string(exponent, '0')
                      : size + exponent > 0 ? std::string(digits.substr(0, size + exponent))
                                            : std::string("0");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += kThinSpace;
    out += whole[i];
  }
  if (exponent < 0) {
    out += '.';
    if (size + exponent < 0) out.append(static_cast<std::size_t>(-(size + exponent)), '0');
    out.append(digits.substr(static_cast<std::size_t>(std::max(0, size + exponent))));
  }
}

AxisLabels axisLabels(std::span<const RoundNumber> ticks) {
  constexpr double kSize = 11;
  constexpr double kRoom = PLOT_LEFT - 8 - 2;  // from the labels' end to 2 pixels short of x = 0
  AxisLabels best{{}, kSize};
  double bestWidth = 0;
  for (const bool exponentForm : {false, true}) {
    AxisLabels labels{{}, kSize};
    double widest = 0;
    for (const RoundNumber& tick : ticks) {
      labels.texts.emplace_back();
      appendRoundNumber(labels.texts.back(), tick, exponentForm);
      widest = std::max(widest, textWidth(labels.texts.back(), kSize, false));
    }
    if (widest <= kRoom) return labels;
    if (!exponentForm || widest < bestWidth) {
      best = std::move(labels);
      bestWidth = widest;
    }
  }
  // Neither form fits at the usual size: the narrower one, smaller, in tenths of
  // a pixel rounded down so that it still fits as written.
  best.fontSize = std::floor(kSize * kRoom / bestWidth * 10) / 10;
  return best;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at the start of bytes and its length in bytes; a byte that does
// not start valid UTF-8 (overlong, a surrogate, past U+10FFFF, cut short) is
// U+FFFD of length 1.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t cp;
  char32_t least;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1Fu, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0Fu, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07u, least = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (bytes.size() < length) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0u) != 0x80u) return {kReplacement, 1};
    cp = cp << 6 | (b & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
  return {cp, length};
}

// True for what a label may show: no control characters, nothing XML forbids, no
// line or paragraph separator, and no embedding, override or isolate: those would
// carry a name's direction into the words after it, or (a paragraph separator, a
// stray U+2069) end the isolate the name is put in.
bool showable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp == 0x2028 || cp == 0x2029) return false;
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return false;
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Advances in 1/2048 em of the printable ASCII characters, space to tilde, in the
// fonts the document names first and in the one most viewers put in their place.
struct FontWidths {
  std::array<std::uint16_t, 95> ascii;
  std::uint16_t thinSpace;
  std::uint16_t widest;  // of the first font's glyphs, for any other code point
};
// clang-format off
constexpr std::array<FontWidths, 2> kRegular = {{
    {{651, 821, 942, 1716, 1303, 1946, 1597, 563, 799, 799, 1024, 1716, 651, 739, 651, 690,
      1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690, 690, 1716, 1716, 1716, 1087,
      2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604, 604, 1343, 1141, 1767, 1532, 1612,
      1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799, 690, 799, 1716, 1024,
      1024, 1255, 1300, 1126, 1300, 1260, 721, 1300, 1298, 569, 569, 1186, 569, 1995, 1298, 1253,
      1300, 1300, 842, 1067, 803, 1298, 1212, 1675, 1212, 1212, 1075, 1303, 690, 1303, 1716},
     409, 3838},  // DejaVu Sans
    {{569, 569, 727, 1139, 1139, 1821, 1366, 391, 682, 682, 797, 1196, 569, 682, 569, 569,
      1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 569, 569, 1196, 1196, 1196, 1139,
      2079, 1366, 1366, 1479, 1479, 1366, 1251, 1593, 1479, 569, 1024, 1366, 1139, 1706, 1479, 1593,
      1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933, 1366, 1366, 1251, 569, 569, 569, 961, 1139,
      682, 1139, 1139, 1024, 1139, 1139, 569, 1139, 1139, 455, 455, 1024, 455, 1706, 1139, 1139,
      1139, 1139, 682, 1024, 569, 1139, 1024, 1479, 1024, 1024, 1024, 684, 532, 684, 1196},
     748, 3838},  // Liberation Sans
}};
constexpr std::array<FontWidths, 2> kBold = {{
    {{713, 934, 1067, 1716, 1425, 2052, 1786, 627, 936, 936, 1071, 1716, 778, 850, 778, 748,
      1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 819, 819, 1716, 1716, 1716, 1188,
      2048, 1585, 1561, 1503, 1700, 1399, 1399, 1681, 1714, 762, 762, 1587, 1305, 2038, 1714, 1741,
      1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579, 1483, 1485, 936, 748, 936, 1716, 1024,
      1024, 1382, 1466, 1214, 1466, 1389, 891, 1466, 1458, 702, 702, 1362, 702, 2134, 1458, 1407,
      1466, 1466, 1010, 1219, 979, 1458, 1335, 1892, 1321, 1335, 1192, 1458, 748, 1458, 1716},
     409, 4129},  // DejaVu Sans Bold
    {{569, 682, 971, 1139, 1139, 1821, 1479, 487, 682, 682, 797, 1196, 569, 682, 569, 569,
      1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 682, 682, 1196, 1196, 1196, 1251,
      1997, 1479, 1479, 1479, 1479, 1366, 1251, 1593, 1479, 569, 1139, 1479, 1251, 1706, 1479, 1593,
      1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933, 1366, 1366, 1251, 682, 569, 682, 1196, 1139,
      682, 1139, 1251, 1139, 1251, 1139, 682, 1251, 1251, 569, 569, 1139, 569, 1821, 1251, 1251,
      1251, 1251, 797, 1139, 682, 1251, 1139, 1593, 1139, 1139, 1024, 797, 573, 797, 1196},
     748, 4129},  // Liberation Sans Bold
}};
// clang-format on
constexpr std::uint16_t kEllipsisWidth = 2048;  // U+2026 in both

std::uint16_t advance(const FontWidths& font, char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return font.ascii[cp - 0x20];
  if (cp == 0x2009) return font.thinSpace;
  if (cp == 0x2026) return kEllipsisWidth;
  return font.widest;  // a control or a bad byte shows as U+FFFD, no wider
}

// Widths in 1/2048 em, font by font, of a text's first code points.
struct Extent {
  std::array<std::uint32_t, 2> units{};
  void add(const std::array<FontWidths, 2>& fonts, char32_t cp) {
    for (std::size_t f = 0; f < fonts.size(); ++f) units[f] += advance(fonts[f], cp);
  }
  double pixels(double fontSize) const {
    return static_cast<double>(std::max(units[0], units[1])) * fontSize / 2048;
  }
};

}  // namespace

double textWidth(std::string_view bytes, double fontSize, bool bold) {
  Extent extent;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto [cp, length] = decodeUtf8(bytes.substr(i));
    extent.add(bold ? kBold : kRegular, cp);
    i += length;
  }
  return extent.pixels(fontSize);
}

std::size_t codePointsThatFit(std::string_view bytes, double maxWidth, double fontSize, bool bold,
                              std::size_t maxCodePoints) {
  const auto& fonts = bold ? kBold : kRegular;
  // prefix: the code points before the one at i; shown: how many may show before
  // an ellipsis and still fit.
  Extent prefix;
  std::size_t codePoints = 0, shown = 0;
  for (std::size_t i = 0; i < bytes.size(); ++codePoints) {
    Extent withEllipsis = prefix;
    withEllipsis.add(fonts, 0x2026);
    if (withEllipsis.pixels(fontSize) <= maxWidth) shown = codePoints;
    const auto [cp, length] = decodeUtf8(bytes.substr(i));
    prefix.add(fonts, cp);
    i += length;
  }
  if (codePoints <= maxCodePoints && prefix.pixels(fontSize) <= maxWidth) return SIZE_MAX;
  // Never all of them: the last may be wider than the ellipsis that takes its place.
  return std::min({shown + 1, maxCodePoints, codePoints - 1});
}

void appendXmlText(std::string& out, std::string_view bytes, std::size_t maxCodePoints) {
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < bytes.size(); i += decodeUtf8(bytes.substr(i)).second) ++codePoints;
  const std::size_t shown = codePoints <= maxCodePoints ? codePoints
                            : maxCodePoints == 0        ? 0
                                                        : maxCodePoints - 1;
  std::size_t i = 0;
  for (std::size_t n = 0; n < shown; ++n) {
    const auto [cp, length] = decodeUtf8(bytes.substr(i));
    if (!showable(cp) || cp == kReplacement) {  // a bad byte decodes as U+FFFD too
      out += "\xEF\xBF\xBD";
    } else if (cp == '&') {
      out += "&amp;";
    } else if (cp == '<') {
      out += "&lt;";
    } else if (cp == '>') {
      out += "&gt;";
    } else if (cp == '"') {
      out += "&quot;";
    } else if (cp == '\'') {
      out += "&apos;";
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  if (shown < codePoints && maxCodePoints > 0) out += "\xE2\x80\xA6";  // U+2026
}

void appendName(std::string& out, std::string_view bytes, std::size_t maxCodePoints) {
  // Only a code point past ASCII that shows as itself can have a direction.
  bool directed = false;
  for (std::size_t i = 0; i < bytes.size() && !directed;) {
    const auto [cp, length] = decodeUtf8(bytes.substr(i));
    directed = cp >= 0x80 && cp != kReplacement && showable(cp);
    i += length;
  }
  if (directed) out += "\xE2\x81\xA8";  // U+2068
  appendXmlText(out, bytes, maxCodePoints);
  if (directed) out += "\xE2\x81\xA9";  // U+2069
}

}  // namespace detail

}  // namespace kestrum
