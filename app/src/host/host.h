// The application framework: windows with web views, menus, the command
// bridge, the local origin, application events, plug-ins.
#pragma once

#include "host/app.h"
#include "host/bridge.h"
#include "host/local_origin.h"
#include "host/menu.h"
#include "host/plugins.h"
#include "host/window.h"
