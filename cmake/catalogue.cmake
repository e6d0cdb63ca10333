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
