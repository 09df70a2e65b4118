#include <SDL.h>
#include <SDL_image.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include "backends/imgui_impl_sdlrenderer.h"
#include "platform/sdl/font_atlas.h"
