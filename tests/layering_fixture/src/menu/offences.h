#include "platform/ui.h"
#include <imgui.h>
#include "backends/imgui_impl_sdlrenderer.h"
#include "online/sign_in.h"
#include "replay/manager_replay.h"
