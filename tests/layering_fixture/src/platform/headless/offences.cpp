#include "platform/sdl/offscreen.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/desktop.h"
#include <SDL_ttf.h>
