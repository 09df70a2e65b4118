# genart draws every image the game loads; the images are produced at build
# time into the build tree, never checked in.
file(GLOB GENART_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/genart/*.cpp)
add_executable(genart ${GENART_SRC})
target_link_libraries(genart PRIVATE SDL2::SDL2 SDL2_image::SDL2_image SDL2_ttf::SDL2_ttf CLI11::CLI11)
# Drawing is pixel loops over supersampled masks: keep it quick in every build type.
target_compile_options(genart PRIVATE -O2)

set(SARNIVEL_ASSETS_DIR ${CMAKE_BINARY_DIR}/assets CACHE INTERNAL "Folder of the generated game assets")
set(GENART_STAMP ${SARNIVEL_ASSETS_DIR}/images/.genart-stamp)

# The stamp depends on the genart target, so any change to its sources redraws the images.
add_custom_command(
  OUTPUT ${GENART_STAMP}
  COMMAND genart --out ${SARNIVEL_ASSETS_DIR}/images
  COMMAND ${CMAKE_COMMAND} -E touch ${GENART_STAMP}
  DEPENDS genart
  COMMENT "Drawing the game's images"
  VERBATIM)
add_custom_target(sarnivel_art ALL DEPENDS ${GENART_STAMP})

# A contact sheet for looking at the art: cmake --build <dir> --target genart_contact_sheet
add_custom_target(genart_contact_sheet
  COMMAND genart --contact-sheet ${CMAKE_BINARY_DIR}/genart-contact-sheet.png
  DEPENDS genart
  VERBATIM)

enable_testing()
set(GENART_TEST_DIR ${CMAKE_BINARY_DIR}/genart-test)
add_test(NAME genart_draws COMMAND genart --out ${GENART_TEST_DIR}/images)
set_tests_properties(genart_draws PROPERTIES FIXTURES_SETUP genart_images TIMEOUT 300)
add_test(NAME genart_verifies COMMAND genart --verify ${GENART_TEST_DIR}/images)
set_tests_properties(genart_verifies PROPERTIES FIXTURES_REQUIRED genart_images)
# The check itself must refuse folders that are empty or damaged.
add_test(NAME genart_verify_rejects_empty_folder COMMAND genart --verify ${CMAKE_BINARY_DIR}/CMakeFiles)
set_tests_properties(genart_verify_rejects_empty_folder PROPERTIES WILL_FAIL TRUE)
add_test(NAME genart_verify_rejects_damage
  COMMAND ${CMAKE_COMMAND} -DGENART=$<TARGET_FILE:genart> -DGOOD=${GENART_TEST_DIR}/images
          -DWORK=${GENART_TEST_DIR}/damaged -P ${CMAKE_SOURCE_DIR}/tools/genart/verify_rejects.cmake)
set_tests_properties(genart_verify_rejects_damage PROPERTIES FIXTURES_REQUIRED genart_images)
