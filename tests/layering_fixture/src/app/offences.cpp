// The program picks its backend, so it may include both.
#include "platform/headless/headless.h"
#include "platform/sdl/desktop.h"
#include <SDL_image.h>
#include "menu/menu_base.h"
#include "server/server.h"
