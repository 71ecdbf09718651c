// Handlers of platform pages: downloads, page alerts, title attention.
#pragma once

#include <string>
#include <string_view>

#include "host/app.h"
#include "host/window.h"
#include "shell/downloads.h"

namespace shell {

// Downloads of a platform page whose origin is `platform_origin` (requested
// and finished). A requested download gets its destination, then goes on
// once admitted (page_limits.h: download_step and the cap), and the page is
// told; a download that is not admitted is dropped without a word. The end is
// told under the name the file was saved as. Always true.
bool on_platform_download(host::AppHandle& app, host::Window& window, host::DownloadEvent& event,
                          const url::Origin& platform_origin);

// Calls ORVAAlerts.<kind>(message) in the window's page without waiting.
void show_page_alert(const host::Window& window, AlertKind kind, std::string_view message);

// The document title of a platform page changed.
void on_page_title_changed(host::AppHandle& app, host::Window& window, const std::string& title);

// Shows a desktop notification; its failure is dropped.
void notify_desktop(host::AppHandle& app, const std::string& title, const std::string& body);

}  // namespace shell
