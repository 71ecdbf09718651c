// The table of built-in files generated from the frontend folder at build
// time (library orva_builtin_assets).
#pragma once

#include "context/assets.h"

namespace context {

// The generated table; its data lives in the program's read-only data.
AssetTable builtin_asset_table();

}  // namespace context
