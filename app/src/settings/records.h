// The records that the application remembers between runs: saved servers,
// the active server, automatic opening and the platform window's preferences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace settings {

// One saved server.
struct ServerProfile {
  std::string url;                    // canonical address, the key of the list
  std::string label;                  // display name
  std::uint64_t last_ok = 0;          // seconds since 1970 of the last passing check; 0 = never
  std::uint64_t last_latency_ms = 0;  // latency measured by that check
  std::uint64_t last_opened = 0;      // seconds since 1970 of the last opening; 0 = never

  bool operator==(const ServerProfile&) const = default;
};

// The platform window "main".
struct WindowState {
  double width = 1440;  // inner size in logical pixels
  double height = 920;
  bool maximized = false;
  double zoom = 1.0;  // 1.0 = 100 %

  bool operator==(const WindowState&) const = default;
};

struct Settings {
  std::uint32_t version = 1;
  std::string active;  // canonical address of the active server, or empty
  bool auto_open = true;
  std::vector<ServerProfile> servers;
  WindowState window;

  bool operator==(const Settings&) const = default;
};

}  // namespace settings
