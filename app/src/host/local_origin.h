// The local origin on which the built-in files are served.
#pragma once

#include <string>
#include <string_view>

#include "context/serve.h"
#include "url/url.h"

namespace host {

// The custom scheme of the built-in files and their origin,
// orva://localhost/<path>, as the table of built-in files defines them.
using context::LOCAL_ORIGIN;
using context::LOCAL_SCHEME;

// True when the address belongs to the local origin: its scheme is
// LOCAL_SCHEME. Host, port and path are not looked at. The built-in files are
// served on that scheme only: a host name such as orva.localhost names
// whatever listens on a loopback port, so it never counts as local.
bool is_local_origin(const url::Url& address);

// The address of a built-in page: "index.html" gives orva://localhost/index.html.
std::string local_page_address(std::string_view path);

}  // namespace host
