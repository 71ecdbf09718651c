// The server test: one HTTPS request to a server's discovery document, judged
// as three steps (address, Web, data service), a latency and one French
// sentence for the user.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace probe {

// The result of one test. Fields are in the order of the JSON keys.
struct Diagnostic {
  std::string url;  // the server address handed to the test, never the discovery address
  bool address_ok = false;
  bool web_ok = false;
  bool backend_ok = false;
  std::uint64_t latency_ms = 0;  // request sent to response headers arrived; 0 without a response
  std::string message;

  bool operator==(const Diagnostic&) const = default;
};

// Tests the server at `address` (a canonical server address) with a time limit
// of `timeout_secs` for the whole exchange. Blocks the calling thread until the
// test ends; call it from a worker thread. Every outcome is a Diagnostic.
// Independent calls may run at once on different threads: they share nothing.
Diagnostic probe_url(const url::Url& address, std::uint64_t timeout_secs);

// Judges an answer that arrived: `http_ok` is true for a 2xx status, `document`
// is the body's JSON value (none when the body could not be read or is not
// exactly one JSON value).
Diagnostic evaluate_discovery(std::string_view address_text, bool http_ok,
                              const std::optional<nlohmann::json>& document, std::uint64_t latency_ms);

// A Diagnostic with the three steps failed, latency 0 and the given sentence.
Diagnostic diagnostic_failure(std::string_view address_text, std::string_view message);

// The compact JSON object {"url":…,"address_ok":…,"web_ok":…,"backend_ok":…,
// "latency_ms":…,"message":…}, keys in that order, no spaces.
std::string serialize_diagnostic(const Diagnostic& diagnostic);

}  // namespace probe
