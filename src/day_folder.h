// Constituent rows folded per date before the index's days are known. Every day
// slot starts alike, so what a day's constituent rows make of it depends on its
// date alone: the rows are applied to a state per date as they come, and at the
// end each date's state goes to the lowest slot of the date, as the constituent
// pass would have found it.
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

  // Applies the rows, in order. Returns false, and holds nothing more, once they
  // bring more dates than maxDates.
  bool add(const std::vector<ConstituentRow>& rows);

  // True once add has given false.
  bool overflowed() const { return overflow_; }

  // Hands each date's state to the lowest slot of table with that date; later
  // slots of the date get nothing. Dates that no slot has are dropped.
  void finish(DayTable& table);

 private:
  // The state of a date, made when its first row comes; null past maxDates.
  DaySlot* stateOf(std::uint32_t date);

  const std::size_t maxDates_;
  DateMap<DaySlot> states_;  // keyed: no choice of dates makes its look-ups slow
  DaySlot* last_ = nullptr;  // the state of the last row's date
  std::uint32_t lastDate_ = 0;
  bool overflow_ = false;
};

}  // namespace kestrum

#endif  // KESTRUM_DAY_FOLDER_H_
