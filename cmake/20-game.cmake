# The game: the platform layer, its two backends, the screens and the program.

sarnivel_sources(PLATFORM_SRC src/platform)
add_library(sarnivel_platform STATIC ${PLATFORM_SRC})
target_include_directories(sarnivel_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(sarnivel_platform PUBLIC nlohmann_json::nlohmann_json Threads::Threads)

# Every screen component and the registry that names them.
sarnivel_sources(GAME_SRC src/match src/replay src/menu src/tutorial src/ads src/online)
add_library(sarnivel_game STATIC ${GAME_SRC} ${CMAKE_SOURCE_DIR}/src/app/screens.cpp
                                 ${CMAKE_SOURCE_DIR}/src/app/match_setup.cpp)
target_link_libraries(sarnivel_game PUBLIC sarnivel_platform sarnivel_rules)

# The desktop window and the renderer that screenshots share with it.
sarnivel_sources(SDL_SRC src/platform/sdl)
if(SDL_SRC)
  add_library(sarnivel_sdl STATIC ${SDL_SRC}
              /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_sdlrenderer.cpp)
  target_include_directories(sarnivel_sdl PUBLIC /usr/include/imgui/backends)
  target_link_libraries(sarnivel_sdl PUBLIC sarnivel_platform PkgConfig::IMGUI SDL2::SDL2
                                            SDL2_image::SDL2_image)
  # FreeType's light hinting keeps small menu text even; ImGui's own rasteriser does not.
  find_package(Freetype REQUIRED)
  target_link_libraries(sarnivel_sdl PUBLIC Freetype::Freetype)
  target_compile_definitions(sarnivel_sdl PRIVATE SARNIVEL_IMGUI_FREETYPE=1)
  # The ImGui backend is not ours: its warnings are not ours to fix.
  set_source_files_properties(/usr/share/doc/libimgui-dev/examples/backends/imgui_impl_sdlrenderer.cpp
                              PROPERTIES COMPILE_OPTIONS "-w")
endif()

sarnivel_sources(HEADLESS_SRC src/platform/headless)
add_library(sarnivel_headless STATIC ${HEADLESS_SRC})
target_link_libraries(sarnivel_headless PUBLIC sarnivel_platform)
if(TARGET sarnivel_sdl)
  target_link_libraries(sarnivel_headless PUBLIC sarnivel_sdl)
  target_compile_definitions(sarnivel_headless PRIVATE SARNIVEL_HAVE_SDL=1)
endif()

# Layouts travel with the executable, next to the generated images.
if(NOT DEFINED SARNIVEL_ASSETS_DIR)
  set(SARNIVEL_ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)
endif()
file(GLOB LAYOUT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/layouts/*.json)
set(LAYOUT_STAMP ${SARNIVEL_ASSETS_DIR}/layouts/.copied)
add_custom_command(
  OUTPUT ${LAYOUT_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SARNIVEL_ASSETS_DIR}/layouts
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LAYOUT_FILES} ${SARNIVEL_ASSETS_DIR}/layouts
  COMMAND ${CMAKE_COMMAND} -E touch ${LAYOUT_STAMP}
  DEPENDS ${LAYOUT_FILES}
  COMMENT "Copying the screen layouts"
  VERBATIM)
add_custom_target(sarnivel_layouts ALL DEPENDS ${LAYOUT_STAMP})

add_executable(sarnivel ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(sarnivel PRIVATE sarnivel_game sarnivel_headless CLI11::CLI11)
if(TARGET sarnivel_sdl)
  target_link_libraries(sarnivel PRIVATE sarnivel_sdl)
  target_compile_definitions(sarnivel PRIVATE SARNIVEL_HAVE_SDL=1)
endif()
target_compile_definitions(sarnivel PRIVATE SARNIVEL_SOURCE_ASSETS="${CMAKE_SOURCE_DIR}/assets")
add_dependencies(sarnivel sarnivel_layouts)
if(TARGET sarnivel_art)
  add_dependencies(sarnivel sarnivel_art)
endif()

# Scripted journeys: each tests/scripts/NAME.txt runs the whole game headless
# on a data folder of its own, emptied first. A script's "# args:" first line
# adds options of its own (--size, --screen, --history, ...).
enable_testing()
file(GLOB SCRIPT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scripts/*.txt)
set(SCRIPT_OUT ${CMAKE_BINARY_DIR}/script-out)
file(MAKE_DIRECTORY ${SCRIPT_OUT})
foreach(script IN LISTS SCRIPT_FILES)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME script.${name}
           COMMAND sarnivel --headless --data-dir ${CMAKE_BINARY_DIR}/script-data/${name} --fresh-data
                    --date 23/12/2026 --script ${script}
           WORKING_DIRECTORY ${SCRIPT_OUT})
  set_tests_properties(script.${name} PROPERTIES
                       ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_FRAMEBUFFER_ACCELERATION=0"
                       TIMEOUT 300)
endforeach()
