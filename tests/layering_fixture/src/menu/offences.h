#include "platform/ui.h"
#include <imgui.h>
#include "backends/imgui_impl_sdlrenderer.h"
