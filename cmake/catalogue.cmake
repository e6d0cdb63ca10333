# The game catalogue (data/catalogue.tsv, data/game_words.txt) becomes C++ at
# build time: catalogue_gen checks the data and writes the row tables that
# shared/protocol/game_catalogue.h declares (compiled into the protocol code)
# and the handler table of client/routing/game_handler_table.h (compiled into
# the client, where the handlers are).
add_executable(catalogue_gen ${CMAKE_SOURCE_DIR}/cmake/catalogue_gen.cpp)
set_target_properties(catalogue_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)

set(GH_CATALOGUE_DATA ${CMAKE_SOURCE_DIR}/data/catalogue.tsv ${CMAKE_SOURCE_DIR}/data/game_words.txt)
set(GH_CATALOGUE_CPP ${CMAKE_BINARY_DIR}/generated/protocol/game_catalogue_data.cpp)
set(GH_HANDLER_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/routing/game_handler_table.cpp)
add_custom_command(
  OUTPUT ${GH_CATALOGUE_CPP} ${GH_HANDLER_TABLE_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/protocol
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/routing
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:catalogue_gen> ${GH_CATALOGUE_DATA} ${GH_CATALOGUE_CPP} ${GH_HANDLER_TABLE_CPP}
  DEPENDS catalogue_gen ${GH_CATALOGUE_DATA}
  COMMENT "Generating the game catalogue tables"
  VERBATIM)
set(GH_CATALOGUE_SRCS ${GH_CATALOGUE_CPP})
set(GH_ROUTING_SRCS ${GH_HANDLER_TABLE_CPP})

# The game module table (data/module_families.tsv, data/game_modules.tsv):
# game_modules_gen checks it against the catalogue's rows and writes the table
# of client/windows/game_module_table.h and the export files of the stand-in
# game modules (cmake/game_modules.cmake builds those).
add_executable(game_modules_gen ${CMAKE_SOURCE_DIR}/cmake/game_modules_gen.cpp)
set_target_properties(game_modules_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)
set(GH_GAME_MODULE_DATA ${CMAKE_SOURCE_DIR}/data/module_families.tsv ${CMAKE_SOURCE_DIR}/data/game_modules.tsv
    ${CMAKE_SOURCE_DIR}/data/catalogue.tsv ${CMAKE_SOURCE_DIR}/data/game_words.txt)
set(GH_GAME_MODULES_CPP ${CMAKE_BINARY_DIR}/generated/client/game_module_table.cpp)
set(GH_GAME_EXPORTS_DIR ${CMAKE_BINARY_DIR}/generated/gamemods)
file(STRINGS ${CMAKE_SOURCE_DIR}/data/module_families.tsv GH_FAMILY_LINES REGEX "^[0-9]+\t[0-9]+\tgame\t")
set(GH_GAME_FAMILIES)
set(GH_GAME_EXPORT_SRCS)
foreach(line IN LISTS GH_FAMILY_LINES)
  string(REPLACE "\t" ";" cells "${line}")
  list(GET cells 0 code)
  list(GET cells 3 folder)
  list(GET cells 4 file)
  list(APPEND GH_GAME_FAMILIES "${code}:${folder}:${file}")
  list(APPEND GH_GAME_EXPORT_SRCS ${GH_GAME_EXPORTS_DIR}/family_${code}_exports.cpp)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/module_families.tsv)
add_custom_command(
  OUTPUT ${GH_GAME_MODULES_CPP} ${GH_GAME_EXPORT_SRCS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/client
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GH_GAME_EXPORTS_DIR}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:game_modules_gen> ${GH_GAME_MODULE_DATA} ${GH_GAME_MODULES_CPP} ${GH_GAME_EXPORTS_DIR}
  DEPENDS game_modules_gen ${GH_GAME_MODULE_DATA}
  COMMENT "Generating the game module table"
  VERBATIM)
list(APPEND GH_ROUTING_SRCS ${GH_GAME_MODULES_CPP})
