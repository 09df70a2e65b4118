#include "platform/engine.h"
#include "rules/codes.h"
#include "platform/sdl/sdl_renderer.h"
#include <platform/headless/headless.h>
#include <SDL2/SDL.h>
#include <httplib.h>
