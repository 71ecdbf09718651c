// Stands in for an engine header that is not installed: the engine's private
// download header names this class's nested type in one declaration only, and
// nothing here uses it.
#pragma once

namespace QtWebEngineCore {
class ProfileAdapterClient {
 public:
  struct DownloadItemInfo;
};
}  // namespace QtWebEngineCore
