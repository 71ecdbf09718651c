// Where the update service is: the update base, the endpoint template and the
// filling of its variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "context/embedded_config.h"
#include "url/url.h"

namespace update {

// The running package version (the one the service compares against; distinct
// from the shell version shown by the launcher).
inline constexpr std::string_view CURRENT_VERSION = context::PACKAGE_VERSION;

// The operating-system name sent to the service.
inline constexpr std::string_view TARGET = "linux";

// The processor architecture of the running executable, from the compile
// target ("x86_64", "i686", "aarch64", "armv7", "riscv64").
std::string_view target_arch();

// The update base: `open_server` trimmed of white space when that is not
// empty (parsed as a URL; a failure means no base, and the active server is
// then not consulted); otherwise the active server address, where
// `active_server` is asked for the stored active server only in that case.
// The base must have the scheme "https". Absent: no base.
std::optional<url::Url> update_base(std::string_view open_server,
                                    const std::function<std::string()>& active_server);

// The endpoint template: the base's origin, "/api/v1/apps/updates/meralt/",
// then "{{target}}/{{arch}}/{{current_version}}/" written literally.
std::string update_endpoint(const url::Url& base);

struct EndpointValues {
  std::string_view target = TARGET;
  std::string_view arch = target_arch();
  std::string_view current_version = CURRENT_VERSION;
};

// Fills the variables of a parsed endpoint (whose braces the parser wrote
// percent-encoded) in both their encoded and plain forms, and parses the
// result again. Absent when that fails.
std::optional<url::Url> fill_endpoint(const url::Url& endpoint, const EndpointValues& values = {});

}  // namespace update
