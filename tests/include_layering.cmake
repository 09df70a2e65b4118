# Which room of src/ may include what. Lists every offending include as
# file:line and fails if there is any.
#   cmake -DSOURCE_DIR=<the src folder> -P include_layering.cmake
# A CMake script rather than python: a fresh Debian machine has cmake for the build anyway.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR must name the src folder to scan (got '${SOURCE_DIR}')")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
get_filename_component(BASE_DIR "${SOURCE_DIR}" DIRECTORY)

# The C++ standard library's headers, C ones in their <cname> form.
set(STANDARD_HEADERS
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
  condition_variable coroutine deque exception execution expected filesystem flat_map flat_set
  format forward_list fstream functional future generator initializer_list iomanip ios iosfwd
  iostream istream iterator latch limits list locale map mdspan memory memory_resource mutex new
  numbers numeric optional ostream print queue random ranges ratio regex scoped_allocator
  semaphore set shared_mutex source_location span spanstream sstream stack stacktrace stdexcept
  stdfloat stop_token streambuf string string_view strstream syncstream system_error thread
  tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
  vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype)
# The screen rooms from the bottom up, one rank an item: a room includes only
# rooms of lower ranks (rooms of one rank know nothing of each other), besides
# the rooms every screen may use. src/app, the program, sits above them all.
# The viewer stands on the match screen: it draws with its board, move list
# and sounds, and a replay goes on as a local match. The tutorial and online
# play do the same; the menu opens them all.
set(SCREEN_RANKS "gamestate ads" "match" "replay" "tutorial online" "menu")
set(SCREENS_MAY_USE rules bot protocol platform)
set(SCREEN_ROOMS "")
set(rank 0)
foreach(roomsOfRank IN LISTS SCREEN_RANKS)
  string(REPLACE " " ";" roomsOfRank "${roomsOfRank}")
  foreach(room IN LISTS roomsOfRank)
    set(RANK_${room} ${rank})
    # What the message names: the screen rooms below, then the common ones.
    set(BELOW_${room} "")
    foreach(lower IN LISTS SCREEN_ROOMS)
      string(APPEND BELOW_${room} "${lower}/, ")
    endforeach()
  endforeach()
  list(APPEND SCREEN_ROOMS ${roomsOfRank})
  math(EXPR rank "${rank} + 1")
endforeach()
# Every room of src/ (and the server beside it), so an include that names one is checked.
set(KNOWN_ROOMS ${SCREEN_ROOMS} ${SCREENS_MAY_USE} app server)
list(JOIN SCREEN_ROOMS "|" screenAlternatives)
set(SCREEN_PATTERN "^(${screenAlternatives})/")
# platform/headless draws its screenshots with the desktop renderer, offscreen.
set(HEADLESS_MAY_INCLUDE platform/sdl/offscreen.h platform/sdl/sdl_renderer.h)

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.cc"
     "${SOURCE_DIR}/*.inl" "${SOURCE_DIR}/*.ipp")
list(SORT files)
list(LENGTH files fileCount)
if(fileCount EQUAL 0)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}: nothing was checked")
endif()
file(RELATIVE_PATH shownDir "${BASE_DIR}" "${SOURCE_DIR}")

set(offences "")
foreach(rel IN LISTS files)
  file(READ "${SOURCE_DIR}/${rel}" content)
  # Includes sit above the last "include" in the file; the rest need not be split.
  string(FIND "${content}" "include" last REVERSE)
  if(last EQUAL -1)
    continue()
  endif()
  string(SUBSTRING "${content}" 0 ${last} head)
  string(SUBSTRING "${content}" ${last} -1 tail)
  string(FIND "${tail}" "\n" eol)
  if(NOT eol EQUAL -1)
    string(SUBSTRING "${tail}" 0 ${eol} tail)
  endif()
  string(APPEND head "${tail}")
  # Brackets, semicolons and backslashes would bend CMake's list splitting and shift line numbers.
  string(REGEX REPLACE "[][;\\\\\r]" " " head "${head}")
  string(REPLACE "\n" ";" lines "${head}")

  set(lineNo 0)
  foreach(line IN LISTS lines)
    math(EXPR lineNo "${lineNo} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
      continue()
    endif()
    set(open "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(open STREQUAL "<")
      set(shown "<${name}>")
    else()
      set(shown "\"${name}\"")
    endif()
    set(where "${shownDir}/${rel}:${lineNo}: ${shown}")

    # The pure rooms: the standard library and their own (and lower) rooms only.
    foreach(pure IN ITEMS "rules:rules:rules/ headers" "bot:rules|bot:rules/ and bot/ headers"
                          "protocol:protocol:protocol/ headers" "base:base:base/ headers")
      string(REPLACE ":" ";" parts "${pure}")
      list(GET parts 0 room)
      list(GET parts 1 mayUse)
      list(GET parts 2 said)
      if(NOT rel MATCHES "^${room}/")
        continue()
      endif()
      if(open STREQUAL "<")
        set(allowed FALSE)
        if(name IN_LIST STANDARD_HEADERS)
          set(allowed TRUE)
        endif()
      else()
        string(REGEX MATCH "^(${mayUse})/" allowed "${name}")
      endif()
      if(NOT allowed)
        list(APPEND offences "${where}: src/${room} includes only the C++ standard library and ${said}")
      endif()
    endforeach()
    # The order of the screen rooms (SCREEN_RANKS).
    if(rel MATCHES "${SCREEN_PATTERN}")
      set(room "${CMAKE_MATCH_1}")
      set(takesFrom "")
      if(name MATCHES "^([A-Za-z0-9_]+)/")
        set(takesFrom "${CMAKE_MATCH_1}")
      endif()
      set(allowed TRUE)
      if(takesFrom STREQUAL "")
        # A quoted include names its room, so this check can see where it reaches.
        if(open STREQUAL "\"")
          set(allowed FALSE)
        endif()
      elseif("${takesFrom}" STREQUAL "${room}" OR takesFrom IN_LIST SCREENS_MAY_USE)
        # Its own room, or one under every screen.
      elseif(takesFrom IN_LIST SCREEN_ROOMS)
        if(NOT "${RANK_${takesFrom}}" LESS "${RANK_${room}}")
          set(allowed FALSE)
        endif()
      elseif(open STREQUAL "\"" OR takesFrom IN_LIST KNOWN_ROOMS)
        # Another room of the game (app, the server), or a quoted path that names no room.
        set(allowed FALSE)
      endif()
      if(NOT allowed)
        list(APPEND offences "${where}: src/${room} includes only the rooms below it: ${BELOW_${room}}rules/, bot/, protocol/ and the platform/ interfaces")
      endif()
    endif()
    if(rel MATCHES "^platform/" AND name MATCHES "^(${screenAlternatives}|app)/")
      list(APPEND offences "${where}: src/platform knows no screen and includes none")
    endif()
    if(rel MATCHES "${SCREEN_PATTERN}" AND name MATCHES "^(asio|httplib)")
      list(APPEND offences "${where}: screens reach the network only through platform/ interfaces")
    endif()
    if(NOT rel MATCHES "^platform/sdl/")
      if(name MATCHES "^SDL")
        list(APPEND offences "${where}: SDL is included only in src/platform/sdl")
      elseif(name MATCHES "^(imgui|backends/)")
        list(APPEND offences "${where}: ImGui is included only in src/platform/sdl")
      endif()
    endif()
    if(rel MATCHES "${SCREEN_PATTERN}" AND name MATCHES "^platform/(sdl|headless)/")
      list(APPEND offences "${where}: screens include no backend, only platform/ interfaces")
    endif()
    if(rel MATCHES "^platform/headless/" AND name MATCHES "^platform/sdl/")
      if(NOT name IN_LIST HEADLESS_MAY_INCLUDE)
        list(APPEND offences "${where}: platform/headless takes only the offscreen renderer from platform/sdl")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH offences offenceCount)
if(offenceCount GREATER 0)
  foreach(offence IN LISTS offences)
    message("${offence}")
  endforeach()
  message(FATAL_ERROR "${offenceCount} include(s) break the layering of ${shownDir}/ (listed above)")
endif()
message(STATUS "include layering: ${fileCount} files under ${shownDir}/ checked")
