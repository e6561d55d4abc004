/*
 * Checks the SVG text that renderChart makes from a table of days, and the detail functions that
 * write its numbers, names and labels. The chart tests build days with day(), turn them into a
 * DayTable with tableOf(), draw, and read the text back with parse() into a tree that byClass(),
 * byId() and the helpers on top of them search. Those two return pointers into the tree, so it has
 * to stay alive and unchanged while they are in use. Where the build has no XML reader the tree
 * checks are skipped, while the ChartText tests compare strings directly and still run.
 */
#include "chart.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "xml_document.h"

namespace kestrum {
namespace {

using testing::XmlElement;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr char kThin[] = "\xE2\x80\x89";  // the thin space that groups digits
constexpr char kNoXmlReader[] = "no XML library for this target";

// An empty limit makes a day that was not lowered: max is then ignored and the slot gets
// INITIAL_MAX_INDEXES, so day(20240102, 7, 0, "") does not hold a maximum of 0.
DaySlot day(std::uint32_t date, float value, float max, std::string_view limit) {
  DaySlot s;
  s.date = date;
  s.indexValue = value;
  s.maxIndexes = limit.empty() ? INITIAL_MAX_INDEXES : max;
  s.limitName = limit;
  return s;
}

// The days go in as one pointer range, in the order given and without sorting. An empty vector
// gives an empty range, and so the table of the "no days" case.
DayTable tableOf(const std::vector<DaySlot>& days) {
  DayTable table;
  table.slots.resize(1);
  appendDays(table, days.data(), days.data() + days.size());
  return table;
}

// A document that cannot be read fails the test with the reader's message and gives an empty
// element, so the caller's lookups fail in turn instead of dereferencing nothing. The checks are
// EXPECT_ because ASSERT_ can return only from a function without a result.
XmlElement parse(const std::string& svg) {
  std::string error;
  std::optional<XmlElement> root = testing::readXml(svg, error);
  EXPECT_TRUE(root.has_value()) << error;
  if (!root) return {};
  EXPECT_EQ(root->name, "svg");
  EXPECT_EQ(root->attribute("xmlns"), "http://www.w3.org/2000/svg");
  return *root;
}

// The whole class attribute has to equal cls; a list of several classes in one attribute would not
// match. The root itself is looked at too, and the matches come in document order.
std::vector<const XmlElement*> byClass(const XmlElement& root, const std::string& cls) {
  std::vector<const XmlElement*> found;
  root.collect([&](const XmlElement& e) { return e.attribute("class") == cls; }, found);
  return found;
}

// An id has to occur exactly once. When it is missing the test fails, but the root is returned so
// that callers can dereference the result; with duplicates they get the first.
const XmlElement* byId(const XmlElement& root, const std::string& id) {
  std::vector<const XmlElement*> found;
  root.collect([&](const XmlElement& e) { return e.attribute("id") == id; }, found);
  EXPECT_EQ(found.size(), 1u) << "id " << id;
  return found.empty() ? &root : found[0];
}

std::vector<std::string> textsOf(const XmlElement& root, const std::string& cls) {
  std::vector<std::string> texts;
  for (const XmlElement* e : byClass(root, cls)) texts.push_back(e->allText());
  return texts;
}

// The legend's constituent entries as "NAME SHARE".
std::vector<std::string> legendOf(const XmlElement& root, const std::string& cls) {
  std::vector<std::string> entries;
  // Looking below the legend alone matters for "not-lowered", a class that the band in the maxima
  // panel bears as well.
  for (const XmlElement* entry : byClass(*byId(root, "legend"), cls)) {
    // An entry without a name or a share makes at(0) throw, which fails the test instead of
    // reading past the end.
    entries.push_back(textsOf(*entry, "name").at(0) + " " + textsOf(*entry, "share").at(0));
  }
  return entries;
}

// Each absolute move command starts a subpath, so counting the letter M in the path data counts
// the separate strokes or marks.
std::size_t subpaths(const XmlElement& path) {
  const std::string d = path.attribute("d");
  return static_cast<std::size_t>(std::count(d.begin(), d.end(), 'M'));
}

// A number as the chart writes it: plain decimal, at most one decimal.
bool plainNumber(std::string_view text, double& value) {
  // A leading minus is stepped over, so a second one is refused as a character that is no digit or
  // point; so is the "e" of an exponent. A point needs exactly one digit after it: "12.3" has its
  // point at 2 and size 4 and passes, while "12." and "1.25" do not. Empty text and a lone "-" end
  // at i and are refused.
  std::size_t i = text.starts_with('-') ? 1 : 0;
  const std::size_t point = text.find('.');
  if (text.size() == i || text.find_first_not_of("0123456789.", i) != std::string_view::npos ||
      (point != std::string_view::npos && point + 2 != text.size()))
    return false;
  return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

// Every coordinate of every element is plain decimal text and lies on the picture.
void expectCoordinatesOnThePicture(const XmlElement& e) {
  for (const char* key : {"x", "y", "width", "height", "cx", "cy", "r", "stroke-width"}) {
    const std::string text = e.attribute(key);
    if (text.empty()) continue;
    double v;
    EXPECT_TRUE(plainNumber(text, v)) << e.name << " " << key << "=" << text;
    EXPECT_TRUE(v >= 0 && v <= CHART_WIDTH) << e.name << " " << key << "=" << text;
  }
  const std::string d = e.attribute("d");
  // Command letters and spaces separate the numbers: "M60.5 20H80" gives 60.5, 20 and 80. Any
  // other character, such as a comma or another command letter, stays in the number's text and
  // fails there. After the last number end is npos, for which substr stops at the end of the
  // string and the loop ends.
  for (std::size_t i = 0; i < d.size();) {
    const std::size_t end = d.find_first_of("MLHVZ ", i);
    if (end == i) {
      ++i;
      continue;
    }
    const std::string number = d.substr(i, end - i);
    double v;
    // The && keeps v from being read when the text was no number and v was left unset. One bound,
    // CHART_WIDTH, serves the horizontal and the vertical values.
    EXPECT_TRUE(plainNumber(number, v) && v >= 0 && v <= CHART_WIDTH) << "d: " << number;
    i = end;
  }
  for (const XmlElement& child : e.children) expectCoordinatesOnThePicture(child);
}

// The chart of days, read, with its coordinates checked.
XmlElement drawOnThePicture(std::string_view indexName, const std::vector<DaySlot>& days) {
  XmlElement svg = parse(renderChart(indexName, tableOf(days)));
  expectCoordinatesOnThePicture(svg);
  return svg;
}

// Thirty days over three years: A limits on 15, B on 9, C on 3, and three days
// are not lowered; one index value is NaN and one maximum 0.
std::vector<DaySlot> threeYears() {
  std::vector<DaySlot> days;
  std::size_t lowered = 0;
  for (std::uint32_t i = 0; i < 30; ++i) {
    // Ten days a year from 2 January: i = 0 gives 19970102, i = 10 gives 19980102 and i = 29 gives
    // 19990111.
    const std::uint32_t date = (1997 + i / 10) * 10000 + 100 + 2 + i % 10;
    const float value = i == 7 ? kNaN : 1000.0f + 10.0f * static_cast<float>(i);
    if (i == 4 || i == 5 || i == 20) {
      days.push_back(day(date, value, 0, ""));
      continue;
    }
    // lowered counts only the days with a limit, 27 of the 30, so 0 to 14 go to A, 15 to 23 to B
    // and 24 to 26 to C.
    const std::string_view name = lowered < 15 ? "A" : lowered < 24 ? "B" : "C";
    float max = 150.0f * std::pow(1.25f, static_cast<float>(lowered));
    // This day is one of B's, which is why B has nine days in the legend but eight marks.
    if (lowered == 20) max = 0;
    // The last maximum would be about 49,600 by the formula; this lifts it to 90,000, close below
    // the top tick of 100,000.
    if (lowered == 26) max = 90000;
    days.push_back(day(date, value, max, name));
    ++lowered;
  }
  return days;
}

// The expected numbers all follow from threeYears(); a change to its days has to be carried
// through here. Shares are of all 30 days, not of the 27 lowered ones: A has 15 of 30, or 50.0%,
// and the three days not lowered make up the last 10.0%.
TEST(Chart, PanelsTicksAndLegendFollowTheDays) {
  if (!testing::xmlReaderAvailable()) GTEST_SKIP() << kNoXmlReader;
  const XmlElement svg = parse(renderChart("IDX", tableOf(threeYears())));
  EXPECT_EQ(byId(svg, "chart-title")->allText(),
            "IDX: theoretical maximum number of traded indexes, 30 days, 19970102 to 19990111");
  EXPECT_NE(byId(svg, "chart-desc")->allText().find("A 50.0%, B 30.0%, C 10.0%"),
            std::string::npos);
  EXPECT_EQ(byId(svg, "span")->allText(), "30 days, 19970102 to 19990111");
  expectCoordinatesOnThePicture(svg);

  const XmlElement& values = *byId(svg, "value-panel");
  std::vector<std::string> valueTicks;
  // The thin space goes in after the first digit, giving seven labels from "1 000" to "1 300"
  // around the values 1000 to 1290.
  for (int v = 1000; v <= 1300; v += 50) valueTicks.push_back(std::to_string(v).insert(1, kThin));
  EXPECT_EQ(textsOf(values, "tick"), valueTicks);
  const auto line = byClass(values, "value-line");
  ASSERT_EQ(line.size(), 1u);
  // The NaN stands at the eighth day, so seven days lie before the gap and 22 after it.
  EXPECT_EQ(subpaths(*line[0]), 2u) << "the NaN value breaks the line";
  EXPECT_TRUE(byClass(values, "value-dot").empty());

  const XmlElement& maxima = *byId(svg, "maxima-panel");
  EXPECT_EQ(textsOf(maxima, "tick"),
            (std::vector<std::string>{"100", std::string("1") + kThin + "000",
                                      std::string("10") + kThin + "000",
                                      std::string("100") + kThin + "000"}));
  // Neighbouring days that were not lowered share one stretch of the band, so the three days make
  // two subpaths.
  const auto band = byClass(maxima, "not-lowered");
  ASSERT_EQ(band.size(), 1u);
  EXPECT_EQ(subpaths(*band[0]), 2u) << "days 5 and 6, and day 21";
  std::map<std::string, std::size_t> marks;
  // Keyed by colour, so the comparison also shows which constituent got which one. The marks add
  // up to 26: the 27 lowered days less the one whose maximum is 0.
  for (const XmlElement* path : byClass(maxima, "marks"))
    marks[path->attribute("stroke")] = subpaths(*path);
  EXPECT_EQ(marks,
            (std::map<std::string, std::size_t>{{"#4e79a7", 15}, {"#f28e2b", 8}, {"#e15759", 3}}))
      << "one mark a day in its constituent's colour; the maximum 0 is left out";

  const XmlElement& years = *byId(svg, "year-axis");
  EXPECT_EQ(textsOf(years, "year"), (std::vector<std::string>{"1997", "1998", "1999"}));
  ASSERT_EQ(byClass(years, "year-ticks").size(), 1u);
  // Three years have two ticks: one at each change of year, none for the first.
  EXPECT_EQ(subpaths(*byClass(years, "year-ticks")[0]), 2u);

  EXPECT_EQ(legendOf(svg, "limit"), (std::vector<std::string>{"A 50.0%", "B 30.0%", "C 10.0%"}));
  EXPECT_TRUE(legendOf(svg, "others").empty());
  EXPECT_EQ(legendOf(svg, "not-lowered"), std::vector<std::string>{"not lowered 10.0%"});
  // Days that were not lowered are not counted as left out: the notes tell only of the one maximum
  // of 0 and the one NaN.
  EXPECT_EQ(textsOf(svg, "left-out"),
            (std::vector<std::string>{"maxima left out: 1", "index values left out: 1"}));
}

TEST(Chart, EightConstituentsGetColoursTiesInNameOrder) {
  if (!testing::xmlReaderAvailable()) GTEST_SKIP() << kNoXmlReader;
  std::vector<DaySlot> days;
  const std::pair<std::string_view, int> limits[] = {
      {"D", 3}, {"B", 3}, {"A", 2}, {"C", 3}, {"M", 1}, {"E", 1}, {"L", 1},
      {"F", 1}, {"G", 1}, {"K", 1}, {"H", 1}, {"I", 1}, {"J", 1}};
  for (const auto& [name, count] : limits) {
    for (int k = 0; k < count; ++k) days.push_back(day(20240102, 100, 50, name));
  }
  const XmlElement svg = parse(renderChart("IDX", tableOf(days)));
  EXPECT_EQ(legendOf(svg, "limit"),
            (std::vector<std::string>{"B 15.0%", "C 15.0%", "D 15.0%", "A 10.0%", "E 5.0%",
                                      "F 5.0%", "G 5.0%", "H 5.0%"}));
  EXPECT_EQ(legendOf(svg, "others"), std::vector<std::string>{"others (5) 25.0%"});
  std::set<std::string> colours;
  for (const XmlElement* path : byClass(svg, "marks")) colours.insert(path->attribute("stroke"));
  EXPECT_EQ(colours.size(), 9u) << "eight colours and the neutral one";
}

// The expected lists are compared even when empty: an empty notes, years or limits says that the
// picture has to show none.
struct OddCase {
  const char* name;
  std::vector<DaySlot> days;
  std::string indexName;
  std::string span;
  std::vector<std::string> notes;
  std::vector<std::string> years;
  std::vector<std::string> limits;  // legend entries "NAME SHARE"
};

// Each picture has to be well-formed with its coordinates in range, however odd the days, and its
// texts have to match as well.
TEST(Chart, OddTablesStillGiveAWellFormedPicture) {
  if (!testing::xmlReaderAvailable()) GTEST_SKIP() << kNoXmlReader;
  const float kBig = std::numeric_limits<float>::max();
  const float kTiny = std::numeric_limits<float>::denorm_min();
  std::vector<DaySlot> alternating;
  // The year changes from each day to the next, 2,999 times in all. The case expects no year
  // labels, and the loop below holds the ticks to one a column.
  for (std::uint32_t i = 0; i < 3000; ++i)
    alternating.push_back(day(19970102 + i % 2 * 10000, 5, 5, "A"));
  const std::string longName(40, 'L');
  // Forty letters are shown as fifteen and an ellipsis, sixteen code points in all.
  const std::string cut = std::string(15, 'L') + "\xE2\x80\xA6";
  // The span names the first and the last day in table order, not the smallest and largest date:
  // "0 to 5" although 4294967295 lies between. A year is the date divided by 10000, so that date
  // gives 429496 and 5 gives 0, and a year that comes back is labelled again. Shares count days
  // whose values cannot be drawn, hence "A 100.0%" beside two notes. In the last case 3, 2, 1 and
  // 1 of 7 days give 42.9%, 28.6% and twice 14.3%.
  const OddCase cases[] = {
      {"no days", {}, "IDX", "no days", {"no days", "no days"}, {}, {}},
      {"one day",
       {day(20240102, 1234.5f, 5000, "A")},
       "IDX",
       "1 day, 20240102",
       {},
       {"2024"},
       {"A 100.0%"}},
      {"all days equal",
       std::vector<DaySlot>(5, day(20240102, 7, 7, "A")),
       "IDX",
       "5 days, 20240102 to 20240102",
       {},
       {"2024"},
       {"A 100.0%"}},
      {"no day lowered",
       std::vector<DaySlot>(3, day(20240102, 7, 0, "")),
       "IDX",
       "3 days, 20240102 to 20240102",
       {"no maximum to draw"},
       {"2024"},
       {}},
      {"every value left out",
       {day(20240102, 0, 0, "A"), day(20240103, -1, -5, "A"), day(20240104, kInf, kInf, "A"),
        day(20240105, kNaN, kNaN, "A"), day(20240106, -kInf, -kInf, "A")},
       "IDX",
       "5 days, 20240102 to 20240106",
       {"no index value to draw", "no maximum to draw"},
       {"2024"},
       {"A 100.0%"}},
      {"dates that are no calendar dates",
       {day(0, 1, 1, "A"), day(4294967295u, 2, 2, "A"), day(19971399, 3, 3, "A"),
        day(5, 4, 4, "A")},
       "IDX",
       "4 days, 0 to 5",
       {},
       {"0", "429496", "1997", "0"},
       {"A 100.0%"}},
      {"a new year every day",
       alternating,
       "IDX",
       "3000 days, 19970102 to 19980102",
       {},
       {},
       {"A 100.0%"}},
      {"extreme values",
       {day(20240102, kBig, kBig, "A"), day(20240103, kTiny, kTiny, "A")},
       "IDX",
       "2 days, 20240102 to 20240103",
       {},
       {"2024"},
       {"A 100.0%"}},
      {"names with markup, bad bytes and control characters",
       {day(1, 1, 1, "A<&>\"'"), day(1, 1, 1, "A<&>\"'"), day(1, 1, 1, "A<&>\"'"),
        day(1, 1, 1, "\xff\xfe"), day(1, 1, 1, "\xff\xfe"),
        day(1, 1, 1,
            "C\x01"
            "D"),
        day(1, 1, 1, longName)},
       "<I&D>\xC3\x89\xC0",
       "7 days, 1 to 1",
       {},
       {"0"},
       {"A<&>\"' 42.9%", "\xEF\xBF\xBD\xEF\xBF\xBD 28.6%",
        "C\xEF\xBF\xBD"
        "D 14.3%",
        cut + " 14.3%"}},
  };
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.name);
    const XmlElement svg = drawOnThePicture(c.indexName, c.days);
    EXPECT_EQ(byId(svg, "span")->allText(), c.span);
    EXPECT_EQ(textsOf(svg, "note"), c.notes);
    EXPECT_EQ(textsOf(svg, "year"), c.years);
    EXPECT_EQ(legendOf(svg, "limit"), c.limits);
    for (const XmlElement* ticks : byClass(svg, "year-ticks")) {
      EXPECT_LE(subpaths(*ticks), std::size_t{PLOT_RIGHT - PLOT_LEFT})
          << "one tick a column at most";
    }
  }
}

// Where a text element's ink can reach, left and right, as the chart measures
// its widths.
std::pair<double, double> extentOf(const XmlElement& text) {
  // A text without a font-size is measured at 12 pixels. A text without an x makes stod throw,
  // which fails the test.
  const std::string size = text.attribute("font-size");
  const double width = detail::textWidth(text.allText(), size.empty() ? 12 : std::stod(size),
                                         text.attribute("font-weight") == "bold");
  const double x = std::stod(text.attribute("x"));
  const std::string anchor = text.attribute("text-anchor");
  // The anchor says which point of the text lies at x: with a width of 40 and x at 100, "end"
  // reaches from 60 to 100, "middle" from 80 to 120 and the default from 100 to 140.
  if (anchor == "end") return {x - width, x};
  if (anchor == "middle") return {x - width / 2, x + width / 2};
  return {x, x + width};
}

// The directional controls in text, as one letter each: "(" for U+2068, ")" for
// U+2069, "!" for any other embedding, override or isolate.
std::string controlsOf(std::string_view text) {
  std::string found;
  // All the controls looked for take three bytes and start with E2. That byte cannot occur inside
  // another UTF-8 character, so testing every position finds no false match. Writing i + 2 <
  // size() avoids size() - 2, which would wrap for texts shorter than two bytes.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '\xE2') continue;
    const std::string_view c = text.substr(i, 3);
    if (c == "\xE2\x81\xA8") {
      found += '(';
    } else if (c == "\xE2\x81\xA9") {
      // The comparisons are by unsigned byte, so the first range is U+202A to U+202E; the two
      // single values are U+2066 and U+2067.
      found += ')';
    } else if ((c >= "\xE2\x80\xAA" && c <= "\xE2\x80\xAE") || c == "\xE2\x81\xA6" ||
               c == "\xE2\x81\xA7") {
      found += '!';
    }
  }
  return found;
}

// Only the tick lists may be left empty to skip their check. Empty controls are compared, and say
// that the names have to bring no directional control into the picture.
struct PlaceCase {
  const char* name;
  std::vector<DaySlot> days;
  std::string indexName;
  std::string heading;
  std::vector<std::string> valueTicks;   // none: not looked at
  std::vector<std::string> maximaTicks;  // none: not looked at
  std::vector<std::string> limits;       // legend entries "NAME SHARE"
  std::string controls;                  // of the title, the heading, then each legend name
};

// Each case strains one place where text could run into its neighbour or off the picture: the
// heading, the legend's names and the labels left of each panel.
TEST(Chart, NamesAndLabelsStayInTheirPlaces) {
  if (!testing::xmlReaderAvailable()) GTEST_SKIP() << kNoXmlReader;
  const std::string words = ": theoretical maximum number of traded indexes";
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9", r = "\xEF\xBF\xBD";
  const std::string alefOverrideBet = "\xD7\x90\xE2\x80\xAE\xD7\x91";
  // Twenty days each, so the legend's shares follow from where i splits them: 12 and 8 days give
  // 60.0% and 40.0%, 11 and 9 give 55.0% and 45.0%.
  std::vector<DaySlot> wide, tenDigitMaxima, tenDigitValues, ninthDigit, override;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const std::uint32_t date = 20240102 + i;
    const float f = static_cast<float>(i);
    wide.push_back(
        day(date, 1000 + f, 100 + f,
            i < 12 ? std::string_view("WWWWWWWWWWWWWWWW") : std::string_view("mmmmmmmmmmmmmmmm")));
    // The data end at 8.65e8, with nine digits; it is the tick above them, 1e9, that has ten and
    // turns the whole axis to exponent form.
    tenDigitMaxima.push_back(day(date, 1000 + f, 2e8f + f * 3.5e7f, "A"));
    tenDigitValues.push_back(day(date, 2.0e9f + f * 1e7f, 100, "A"));
    // Near 1e20 neighbouring floats lie 2^43, about 8.8e12, apart, so each day is about one float
    // step above the last. The labels need up to eight digits to tell the ticks apart.
    ninthDigit.push_back(day(date, 1e20f + f * 8.8e12f, 100, "A"));
    override.push_back(day(date, 1000 + f, 100, i < 11 ? std::string_view(alefOverrideBet) : "B"));
  }
  const PlaceCase cases[] = {
      {"names of wide letters",
       wide,
       std::string(35, 'M'),
       std::string(30, 'M') + ellipsis + words,
       {},
       {},
       {std::string(11, 'W') + ellipsis + " 60.0%", std::string(11, 'm') + ellipsis + " 40.0%"},
       ""},
      {"ten-digit maxima",
       tenDigitMaxima,
       "IDX",
       "IDX" + words,
       {},
       {"1e8", "2e8", "5e8", "1e9"},
       {"A 100.0%"},
       ""},
      {"ten-digit index values",
       tenDigitValues,
       "IDX",
       "IDX" + words,
       {"2e9", "2.05e9", "2.1e9", "2.15e9"},
       {},
       {"A 100.0%"},
       ""},
      {"index values apart only in their ninth digit",
       ninthDigit,
       "IDX",
       "IDX" + words,
       {"1e20", "1.0000005e20", "1.000001e20", "1.0000015e20"},
       {},
       {"A 100.0%"},
       ""},
      {"an override in the names",
       override,
       "I\xE2\x80\xAE"
       "DX",
       "I" + r + "DX" + words,
       {},
       {},
       {fsi + "\xD7\x90" + r + "\xD7\x91" + pdi + " 55.0%", "B 45.0%"},
       "()"},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const XmlElement svg = drawOnThePicture(c.indexName, c.days);
    EXPECT_EQ(byId(svg, "heading")->allText(), c.heading);
    EXPECT_EQ(legendOf(svg, "limit"), c.limits);
    if (!c.valueTicks.empty()) {
      EXPECT_EQ(textsOf(*byId(svg, "value-panel"), "tick"), c.valueTicks);
    }
    if (!c.maximaTicks.empty()) {
      EXPECT_EQ(textsOf(*byId(svg, "maxima-panel"), "tick"), c.maximaTicks);
    }

    std::vector<const XmlElement*> texts;
    svg.collect([](const XmlElement& e) { return e.name == "text"; }, texts);
    for (const XmlElement* text : texts) {
      // Widths are the chart's own measure, so this checks that the layout agrees with textWidth,
      // not with the fonts of some viewer.
      const auto [left, right] = extentOf(*text);
      EXPECT_TRUE(left >= 0 && right <= CHART_WIDTH)
          << text->allText() << " from " << left << " to " << right;
    }
    for (const XmlElement* entry : byClass(*byId(svg, "legend"), "limit")) {
      EXPECT_LT(extentOf(*byClass(*entry, "name").at(0)).second,
                extentOf(*byClass(*entry, "share").at(0)).first)
          << "the name ends before its share";
    }
    // Whatever a name holds, the chart's own words around it stay left to right:
    // no override reaches them, and every isolate ends where its name does.
    std::string controls = controlsOf(byId(svg, "chart-title")->allText());
    controls += controlsOf(byId(svg, "heading")->allText());
    for (const std::string& name : textsOf(svg, "name")) controls += controlsOf(name);
    EXPECT_EQ(controls, c.controls);
    // No index name here brings an isolate, so the pair "()" of the last case comes from the
    // constituent's name alone, once in the legend and once in the description.
    EXPECT_EQ(controlsOf(byId(svg, "chart-desc")->allText()), c.controls);
  }
}

TEST(Chart, ManyDaysDrawOneRangeAColumn) {
  // 200,000 days over 25 years; constituents 0 to 8 limit on most days, 20 in all.
  std::vector<DaySlot> days;
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < 20; ++i) n.push_back("C" + std::to_string(i));
    return n;
  }();
  for (std::uint32_t i = 0; i < 200000; ++i) {
    // Every seventh day takes the next of all twenty names in turn and the others go to C0 to C8.
    // C9 to C19 therefore limit on few days, and with eight colours given out twelve names are
    // left for "others (12)".
    const std::size_t limit = i % 7 == 0 ? i / 7 % 20 : i % 9;
    // Each run of 8,000 days shares one date, 1 January, so 200,000 days span the 25 years 1990 to
    // 2014.
    days.push_back(day((1990 + i / 8000) * 10000 + 101, 1000.0f + static_cast<float>(i % 5000),
                       1000.0f + static_cast<float>(i % 997) * 10, names[limit]));
  }
  const std::string text = renderChart("IDX", tableOf(days));
  EXPECT_LE(text.size(), 300u * 1024);
  EXPECT_EQ(renderChart("IDX", tableOf(days)), text) << "the same bytes each time";
  // The skip comes after the checks on size and repeatability, which need no reader and so hold in
  // every build.
  if (!testing::xmlReaderAvailable()) GTEST_SKIP() << kNoXmlReader;
  const XmlElement svg = parse(text);
  expectCoordinatesOnThePicture(svg);
  const std::size_t columns = PLOT_RIGHT - PLOT_LEFT;
  for (const XmlElement* path : byClass(svg, "marks")) EXPECT_LE(subpaths(*path), columns);
  const std::string line = byClass(svg, "value-line").at(0)->attribute("d");
  // One L leads from each column to the next, so a line across all columns has one fewer than
  // there are columns, however many days fall in each.
  EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), 'L')), columns - 1);
  EXPECT_EQ(legendOf(svg, "limit").size(), CHART_COLOURS);
  ASSERT_EQ(legendOf(svg, "others").size(), 1u);
  EXPECT_TRUE(legendOf(svg, "others")[0].starts_with("others (12) "));
  EXPECT_EQ(textsOf(svg, "year").size(), 25u);

  // The most a column can hold: every colour, the band and a year tick.
  std::vector<DaySlot> dense;
  // The year flips from day to day, every eleventh day is not lowered and the names take turns, so
  // neighbouring days differ in all that is drawn. The product with 104729 passes 32 bits from i =
  // 41,011 on; unsigned arithmetic wraps there by definition, so the days are the same in each
  // run.
  for (std::uint32_t i = 0; i < 200000; ++i) {
    dense.push_back(day((1990 + i % 2) * 10000 + 101, 1000.0f + static_cast<float>(i * 7919 % 5000),
                        1000.0f + static_cast<float>(i * 104729 % 99991) * 10,
                        i % 11 == 0 ? std::string_view() : std::string_view(names[i % 20])));
  }
  const std::string denseText = renderChart("IDX", tableOf(dense));
  EXPECT_LE(denseText.size(), 300u * 1024);
  expectCoordinatesOnThePicture(parse(denseText));
}

// Halves round away from zero: 0.25 gives "0.3" and -0.25 gives "-0.3". A tenth of 0 is dropped,
// as in "1100", and so is the sign of a value that rounds to 0. Values beyond 1e12 either way are
// held to that bound, and NaN is written as "0".
TEST(ChartText, Tenths) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},          {7, "7"},
      {12.34, "12.3"},   {0.25, "0.3"},
      {-0.25, "-0.3"},   {-0.04, "0"},
      {1099.95, "1100"}, {1e13, "1000000000000"},
      {kNaN, "0"},       {-1e13, "-1000000000000"},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(want);
    std::string out;
    detail::appendTenths(out, value);
    EXPECT_EQ(out, want);
  }
}

// The number is mantissa times ten to the exponent: 25 and 3 give 25,000. Without the flag, the
// cases from 0.0001 up to 2,000,000,000 are written out, and those from 1e10 on or at 1e-5 and
// below take exponent form. The same value may come in two shapes, {1, 3} and {1000, 0}, and has
// to read the same; zeros at the end of a mantissa are dropped, so {120, -1} is "12".
TEST(ChartText, RoundNumbers) {
  const std::string t = kThin;
  const struct {
    std::uint64_t mantissa;
    int exponent;
    std::string want;
    bool exponentForm = false;
  } cases[] = {
      {0, 5, "0"},
      {1, 0, "1"},
      {1, 3, "1" + t + "000"},
      {1000, 0, "1" + t + "000"},
      {25, 3, "25" + t + "000"},
      {999999999, 0, "999" + t + "999" + t + "999"},
      {2, 9, "2" + t + "000" + t + "000" + t + "000"},
      {1, 10, "1e10"},
      {25, 10, "2.5e11"},
      {5, -2, "0.05"},
      {12345, -2, "123.45"},
      {120, -1, "12"},
      {1, -4, "0.0001"},
      {1, -5, "1e-5"},
      {25, -8, "2.5e-7"},
      {1, 9, "1e9", true},
      {205, 7, "2.05e9", true},
      {1, 0, "1e0", true},
      {5, -1, "5e-1", true},
      {0, 3, "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    detail::appendRoundNumber(out, {c.mantissa, c.exponent}, c.exponentForm);
    EXPECT_EQ(out, c.want);
  }
}

// A case of a writer of text: what it appends for bytes shown in at most max code points.
struct TextCase {
  std::string bytes;
  std::size_t max;
  std::string want;
};

// Taking the writer as a pointer lets appendXmlText and appendName share the loop. SIZE_MAX as max
// means that nothing is cut.
void expectTexts(void (*append)(std::string&, std::string_view, std::size_t),
                 const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string out;
    append(out, c.bytes, c.max);
    EXPECT_EQ(out, c.want);
  }
}

TEST(ChartText, XmlText) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // A byte that is part of no valid character becomes one U+FFFD by itself, so a surrogate gives
  // three; a valid character that may not be shown, such as U+FFFE, gives one for all its bytes.
  // The limit counts characters shown, with the ellipsis among them and an entity as one: "<<<" in
  // 2 is "&lt;" and the ellipsis. Literals are split before "DX" because a hex escape would take
  // the D as a further digit.
  const std::vector<TextCase> cases = {
      {"A&B<C>\"'", SIZE_MAX, "A&amp;B&lt;C&gt;&quot;&apos;"},
      {"\xC3\x89t\xC3\xA9", SIZE_MAX, "\xC3\x89t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", SIZE_MAX, "\xF0\x9F\x98\x80"},
      {"\xff", SIZE_MAX, r},
      {"\xC0\xAF", SIZE_MAX, r + r},                  // overlong "/"
      {"\xED\xA0\x80", SIZE_MAX, r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", SIZE_MAX, r + r + r + r},  // past U+10FFFF
      {"\xE2\x82", SIZE_MAX, r + r},                  // cut short
      {"\xEF\xBF\xBE", SIZE_MAX, r},                  // U+FFFE
      {std::string("a\tb\0c\x7f", 6), SIZE_MAX, "a" + r + "b" + r + "c" + r},
      {"ABCDE", 5, "ABCDE"},
      {"ABCDEF", 5, "ABCD\xE2\x80\xA6"},
      {"\xC3\x89\xC3\x89\xC3\x89", 2, "\xC3\x89\xE2\x80\xA6"},
      {"<<<", 2, "&lt;\xE2\x80\xA6"},
      {"I\xE2\x80\xAE"
       "DX",
       SIZE_MAX, "I" + r + "DX"},  // U+202E, right-to-left override
      {"\xE2\x80\xAA\xE2\x80\xAC\xE2\x81\xA6\xE2\x81\xA9", SIZE_MAX, r + r + r + r},
      // A right-to-left mark and U+206A show; a paragraph separator does not.
      {"\xE2\x80\x8F\xE2\x80\xA9\xE2\x81\xAA", SIZE_MAX, "\xE2\x80\x8F" + r + "\xE2\x81\xAA"},
  };
  expectTexts(detail::appendXmlText, cases);
}

TEST(ChartText, NamesWithADirectionAreIsolated) {
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9", r = "\xEF\xBF\xBD";
  // Plain ASCII names and those whose other bytes all turn into U+FFFD stay bare, while a name
  // that shows a letter beyond ASCII is wrapped, accented Latin included. The two isolate marks do
  // not count towards max. A U+2069 inside a name is replaced, so it cannot close the isolate
  // early.
  const std::vector<TextCase> cases = {
      {"IDX", SIZE_MAX, "IDX"},
      {"A<B", SIZE_MAX, "A&lt;B"},
      {"\xff\xfe", SIZE_MAX, r + r},  // a bad byte shows as U+FFFD, which has no direction
      {"I\xE2\x80\xAE"
       "DX",
       SIZE_MAX, "I" + r + "DX"},
      {"Soci\xC3\xA9t\xC3\xA9", SIZE_MAX, fsi + "Soci\xC3\xA9t\xC3\xA9" + pdi},
      {"\xD7\x90\xD7\x91\xD7\x92", SIZE_MAX, fsi + "\xD7\x90\xD7\x91\xD7\x92" + pdi},
      {"\xD7\x90\xD7\x91\xD7\x92", 2, fsi + "\xD7\x90\xE2\x80\xA6" + pdi},  // the ellipsis inside
      {"\xD7\x90\xE2\x81\xA9\xE2\x80\xAE"
       "X",
       SIZE_MAX, fsi + "\xD7\x90" + r + r + "X" + pdi},
  };
  expectTexts(detail::appendName, cases);
}

// The form is chosen for the axis as a whole: one grouped label that is too wide turns its
// neighbours to exponent form too. Only when that does not fit either does the font shrink, from
// 11 to 8.8. In the case that ends at 10^10 the forms are mixed because that number has no grouped
// form.
TEST(ChartText, AxisLabelsFitLeftOfThePlot) {
  const std::string t = kThin;
  const struct {
    const char* name;
    std::vector<detail::RoundNumber> ticks;
    std::vector<std::string> texts;
    double fontSize;
  } cases[] = {
      {"grouped digits",
       {{100, 1}, {105, 1}, {11, 2}},
       {"1" + t + "000", "1" + t + "050", "1" + t + "100"},
       11},
      {"nine digits still fit",
       {{1, 8}, {2, 8}, {5, 8}},
       {"100" + t + "000" + t + "000", "200" + t + "000" + t + "000",
        "500" + t + "000" + t + "000"},
       11},
      {"ten digits do not: all in exponent form",
       {{1, 8}, {2, 8}, {5, 8}, {1, 9}},
       {"1e8", "2e8", "5e8", "1e9"},
       11},
      {"ten-digit values", {{200, 7}, {205, 7}, {210, 7}}, {"2e9", "2.05e9", "2.1e9"}, 11},
      {"10^10 on, exponent form as ever",
       {{1, 0}, {1, 5}, {1, 10}},
       {"1", "100" + t + "000", "1e10"},
       11},
      {"small numbers in grouped form", {{1, -4}, {5, -4}}, {"0.0001", "0.0005"}, 11},
      {"no form fits: the narrower one, smaller",
       {{100000002, 12}, {100000004, 12}},
       {"1.00000002e20", "1.00000004e20"},
       8.8},
      {"no ticks", {}, {}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const detail::AxisLabels labels = detail::axisLabels(c.ticks);
    EXPECT_EQ(labels.texts, c.texts);
    EXPECT_EQ(labels.fontSize, c.fontSize);
    for (const std::string& text : labels.texts)
      EXPECT_LE(detail::textWidth(text, labels.fontSize, false), PLOT_LEFT - 8);
  }
}

TEST(ChartText, WidthsAreTheWiderFontsAndNamesAreShortenedToThem) {
  // At 2048 pixels a width is in the fonts' own units: DejaVu Sans's W, Liberation
  // Sans's J (wider than DejaVu's), Liberation's WJ (each font's sum, the wider of
  // the two), the widest DejaVu glyph for anything else.
  const std::pair<std::string, double> widths[] = {{"W", 2025},        {"J", 1024},    {"WJ", 2957},
                                                   {"\xC3\xA9", 3838}, {"\xff", 3838}, {"", 0}};
  // The two fonts are summed separately: adding the wider W and the wider J would give 2025 + 1024
  // = 3049, more than the 2957 that either font needs for "WJ".
  for (const auto& [text, want] : widths)
    EXPECT_EQ(detail::textWidth(text, 2048, false), want) << text;
  EXPECT_EQ(detail::textWidth("W", 2048, true), 2259);

  // The result is a limit for appendXmlText: SIZE_MAX when the text fits whole, otherwise a count
  // that includes the ellipsis. A limit equal to the text's length cuts nothing, so for "a" and
  // the e acute 2 would show both. The e acute alone measures 3838 / 2048 * 12, about 22.5 pixels,
  // more than the 20 there are, so the answer is 1, the ellipsis alone.
  const struct {
    std::string text;
    double room;
    std::size_t maxCodePoints, want;
  } cases[] = {
      {"IDX", 100, 16, SIZE_MAX},
      {std::string(16, 'W'), 140, 16, 11},  // ten W and the ellipsis: 130.6 pixels at 12
      {std::string(20, 'i'), 140, 16, 16},  // fits, but longer than 16 code points
      {std::string(16, 'i'), 140, 16, SIZE_MAX},
      {"a\xC3\xA9", 20, 16, 1},  // "a" and the ellipsis fit, but the e acute is wider
      {"\xC3\xA9", 12, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t fit = detail::codePointsThatFit(c.text, c.room, 12, false, c.maxCodePoints);
    EXPECT_EQ(fit, c.want);
    std::string shown;
    // Feeding the count back to the writer checks that both count code points alike: the text it
    // really shows has to fit the room.
    detail::appendXmlText(shown, c.text, fit);
    EXPECT_LE(detail::textWidth(shown, 12, false), c.room);
  }
}

}  // namespace
}  // namespace kestrum
