// The application's shared state, registered once at start-up and reached by
// every window, handler and command.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "settings/records.h"

namespace settings {

// A value that is only reached while its mutex is held.
template <class T>
class Locked {
 public:
  // Holds the lock for as long as it lives.
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Locked;
    Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

struct AppState {
  AppState(std::filesystem::path dir, Settings loaded)
      : config_dir(std::move(dir)), settings(std::move(loaded)) {}

  // Folder of desktop-settings.json and server-url.txt; need not exist yet.
  const std::filesystem::path config_dir;
  // The live settings. A change is made and saved (save_settings) before the
  // guard is released, so two saves never overlap.
  Locked<Settings> settings;
  // Numbers the pop-up windows; only ever incremented.
  std::atomic<std::uint64_t> popup_counter{0};
  // A download's address to the file name shown to the user.
  Locked<std::map<std::string, std::string>> downloads;
};

// An independent copy of the live settings, taken under the lock.
Settings settings_snapshot(AppState& state);

}  // namespace settings
