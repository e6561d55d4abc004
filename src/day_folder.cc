#include "day_folder.h"

namespace kestrum {

DaySlot* DayFolder::stateOf(std::uint32_t date) {
  auto [state, added] = states_.tryEmplace(date);
  if (added && states_.size() > maxDates_) return nullptr;
  return state;
}

bool DayFolder::add(const std::vector<ConstituentRow>& rows) {
  for (const ConstituentRow& row : rows) {
    if (overflow_) break;
    if (!last_ || lastDate_ != row.date) {
      last_ = stateOf(row.date);
      lastDate_ = row.date;
      if (!last_) {
        overflow_ = true;
        states_.clear();
        last_ = nullptr;
        break;
      }
    }
    applyConstituentRow(row, *last_);
  }
  return !overflow_;
}

void DayFolder::finish(DayTable& table) {
  for (std::size_t s = 1; s < table.slots.size() && !states_.empty(); ++s) {
    DaySlot& slot = table.slots[s];
    const DaySlot* state = states_.find(slot.date);
    if (!state) continue;
    slot.matchCount = state->matchCount;
    slot.maxIndexes = state->maxIndexes;
    slot.limitName = state->limitName;
    states_.erase(slot.date);  // later slots of the same date get nothing
  }
  last_ = nullptr;
}

}  // namespace kestrum
