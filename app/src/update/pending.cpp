/*
 * One mutex guards the single stored release, so replace and take never interleave.
 */
#include "update/pending.h"

namespace update {

void Pending::replace(Update update) {
  std::lock_guard lock(mutex_);
  update_ = std::move(update);
}

std::optional<Update> Pending::take() {
  std::lock_guard lock(mutex_);
  std::optional<Update> out = std::move(update_);
  update_.reset();
  return out;
}

}  // namespace update
