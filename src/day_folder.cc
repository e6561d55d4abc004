/*
 * Applies rows to one state per date as they come, then copies each state into the lowest table
 * slot of its date when finish is called after the last add.
 */
#include "day_folder.h"

namespace kestrum {

DaySlot* DayFolder::stateOf(std::uint32_t date) {
  // At the limit only dates already held are found. Below it tryEmplace may move the states, and
  // add replaces last_ at once with the result.
  State* state = states_.size() >= maxDates_ ? states_.find(date) : states_.tryEmplace(date).first;
  return state ? &state->day : nullptr;
}

bool DayFolder::add(const std::vector<ConstituentRow>& rows) {
  for (const ConstituentRow& row : rows) {
    if (!last_ || lastDate_ != row.date) {
      last_ = stateOf(row.date);
      lastDate_ = row.date;
    }
    if (last_) {
      applyConstituentRow(row, *last_);
    } else {
      overflow_ = true;
    }
  }
  return !overflow_;
}

void DayFolder::finish(DayTable& table) {
  for (std::size_t s = 1; s < table.slots.size() && !states_.empty(); ++s) {
    DaySlot& slot = table.slots[s];
    State* state = states_.find(slot.date);
    if (!state || state->handedOn) continue;  // later slots of the same date get nothing
    slot.matchCount = state->day.matchCount;
    slot.maxIndexes = state->day.maxIndexes;
    slot.limitName = state->day.limitName;
    state->handedOn = true;
  }
  last_ = nullptr;
}

}  // namespace kestrum
