// The release waiting to be installed: at most one, shared by the check and
// install tasks.
#pragma once

#include <mutex>
#include <optional>

#include "update/updater.h"

namespace update {

class Pending {
 public:
  // Stores a found release, dropping any earlier one.
  void replace(Update update);
  // Takes the release out, leaving nothing behind.
  std::optional<Update> take();

 private:
  std::mutex mutex_;
  std::optional<Update> update_;
};

}  // namespace update
