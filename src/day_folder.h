// Constituent rows folded per date before the index's days are known. Every day
// slot starts alike, so what a day's constituent rows make of it depends on its
// date alone: the rows are applied to a state per date as they come, and at the
// end each date's state goes to the lowest slot of the date, as the constituent
// pass would have found it. Once as many dates are held as it may hold, the rows
// of those dates are still folded and the rows of any other date are dropped: a
// date it does not hold has no row before the first one dropped.
#ifndef KESTRUM_DAY_FOLDER_H_
#define KESTRUM_DAY_FOLDER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "constituent_pass.h"
#include "date_map.h"
#include "day_table.h"

namespace kestrum {

class DayFolder {
 public:
  // Holds the states of at most maxDates dates.
  explicit DayFolder(std::size_t maxDates) : maxDates_(maxDates) {}

  // Applies the rows, in order, those of a date beyond the first maxDates
  // dropped. Returns false once a row has been dropped.
  bool add(const std::vector<ConstituentRow>& rows);

  // True once add has given false.
  bool overflowed() const { return overflow_; }

  // True when the rows of date are folded here.
  bool holds(std::uint32_t date) const { return states_.find(date) != nullptr; }

  // Hands each date's state to the lowest slot of table with that date; later
  // slots of the date get nothing. Dates that no slot has are left out. The dates
  // are still held afterwards.
  void finish(DayTable& table);

 private:
  // The state of a date, made when its first row comes; null for a date beyond
  // the first maxDates.
  DaySlot* stateOf(std::uint32_t date);

  struct State {
    DaySlot day;
    bool handedOn = false;  // by finish, to the lowest slot of the date
  };
  const std::size_t maxDates_;
  DateMap<State> states_;    // keyed: no choice of dates makes its look-ups slow
  DaySlot* last_ = nullptr;  // the state of the last row's date
  std::uint32_t lastDate_ = 0;
  bool overflow_ = false;
};

}  // namespace kestrum

#endif  // KESTRUM_DAY_FOLDER_H_
