# Runs the layering check on a fixture with known offences: it must fail and
# report exactly these file:line places, none of the fixture's allowed includes.
#   cmake -DCHECK=<include_layering.cmake> -DFIXTURE=<fixture src folder> -P include_layering_rejects.cmake
cmake_minimum_required(VERSION 3.25)

set(expected
  src/app/offences.cpp:4
  src/base/offences.cpp:3
  src/base/offences.cpp:4
  src/bot/offences.cpp:3
  src/bot/offences.cpp:4
  src/bot/offences.cpp:5
  src/bot/offences.cpp:6
  src/gamestate/offences.h:3
  src/gamestate/offences.h:4
  src/match/offences.cpp:3
  src/match/offences.cpp:4
  src/match/offences.cpp:5
  src/match/offences.cpp:6
  src/match/offences.cpp:8
  src/match/offences.cpp:9
  src/menu/offences.h:2
  src/menu/offences.h:3
  src/online/offences.cpp:5
  src/online/offences.cpp:6
  src/online/offences.cpp:7
  src/online/offences.cpp:8
  src/online/offences.cpp:10
  src/platform/headless/offences.cpp:3
  src/platform/headless/offences.cpp:4
  src/platform/offences.h:2
  src/platform/offences.h:3
  src/protocol/offences.cpp:3
  src/protocol/offences.cpp:4
  src/rules/offences.cpp:4
  src/rules/offences.cpp:5
  src/rules/offences.cpp:6
  src/rules/offences.cpp:7
  src/rules/offences.cpp:8
  src/rules/offences.cpp:9)

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the layering check passed a fixture full of bad includes")
endif()

string(REGEX MATCHALL "src/[^\n:]+:[0-9]+:" places "${out}${err}")
list(TRANSFORM places REPLACE ":$" "")
list(REMOVE_DUPLICATES places)
set(missed ${expected})
list(REMOVE_ITEM missed ${places})
set(extra ${places})
list(REMOVE_ITEM extra ${expected})
if(missed OR extra)
  message(FATAL_ERROR "layering check on the fixture: missed [${missed}], wrongly reported [${extra}]")
endif()
