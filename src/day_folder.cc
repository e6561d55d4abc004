#include "day_folder.h"

namespace kestrum {

DaySlot* DayFolder::stateOf(std::uint32_t date) {
  auto [it, added] = states_.try_emplace(date);
  if (added && states_.size() > maxDates_) return nullptr;
  return &it->second;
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
    auto it = states_.find(slot.date);
    if (it == states_.end()) continue;
    slot.matchCount = it->second.matchCount;
    slot.maxIndexes = it->second.maxIndexes;
    slot.limitName = it->second.limitName;
    states_.erase(it);  // later slots of the same date get nothing
  }
  last_ = nullptr;
}

}  // namespace kestrum
