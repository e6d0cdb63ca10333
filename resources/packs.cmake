# Stand-in resource packs, generated at build time into the program folder
# (build/bin/packs/<name>). Adding a pack is one gh_resource_pack line with
# its list file under resources/packs/.
set(GH_PACK_DIR ${GH_BIN}/packs)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/resources/packs.h CONTENT
  "// Generated: where the stand-in resource packs are written.\n#pragma once\n#define GH_PACK_DIR \"${GH_PACK_DIR}\"\n")

add_executable(pack_generator ${CMAKE_SOURCE_DIR}/resources/pack_generator.cpp)
set_target_properties(pack_generator PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_target(resource_packs ALL)

function(gh_resource_pack name code list)
  set(out ${GH_PACK_DIR}/${name})
  add_custom_command(OUTPUT ${out}/strings.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GH_PACK_DIR}
    COMMAND pack_generator ${code} ${CMAKE_SOURCE_DIR}/resources/packs/${list} ${out}
    DEPENDS pack_generator ${CMAKE_SOURCE_DIR}/resources/packs/${list}
    COMMENT "Stand-in resource pack ${name}")
  add_custom_target(pack_${name} DEPENDS ${out}/strings.txt)
  add_dependencies(resource_packs pack_${name})
endfunction()

# name    pack code  list file
gh_resource_pack(Quelmo 1 quelmo.txt)
gh_resource_pack(RoomPanes 2 roompanes.txt)

# The maker's resource-only modules, as packs under their own file names in
# the program folder, where LoadLibrary takes a folder with a strings.txt
# for a module. Pack codes: 2 PixPainter, 3 the room map modules (whose ids
# differ by family), 4-15 for the other modules of the scene and the hall.
function(gh_module_pack name code list relative)
  set(out ${GH_BIN}/${relative})
  add_custom_command(OUTPUT ${out}/strings.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND pack_generator ${code} ${CMAKE_SOURCE_DIR}/resources/packs/${list} ${out}
    DEPENDS pack_generator ${CMAKE_SOURCE_DIR}/resources/packs/${list}
    COMMENT "Stand-in module ${relative}")
  add_custom_target(pack_${name} DEPENDS ${out}/strings.txt)
  add_dependencies(resource_packs pack_${name})
endfunction()

gh_module_pack(PixPainter 2 pixpainter.txt PixPainter.dll)
gh_module_pack(FigureReel 4 figurereel.txt FigureReel.dll)
gh_module_pack(ChatDeck 5 chatdeck.txt ChatDeck.dll)
# Pictures loaded by file name; pack code 1 as the program's own pictures.
gh_module_pack(MainImage 1 mainimage.txt MainImage)
gh_module_pack(PosePicker 6 posepicker.txt PosePicker.dll)
gh_module_pack(SeatSeeker 7 seatseeker.txt SeatSeeker.dll)
foreach(family Chess Cards Mahjong Poker Board Party Casual)
  string(TOLOWER ${family} lower)
  gh_module_pack(Room${family} 3 room_${lower}.txt Room/${family}/RoomMap.dll)
endforeach()

foreach(t Quelmo client_tests platform_tests roompanes_tests e2e_tests bench_room_scene_bench bench_path_finder_bench)
  if(TARGET ${t})
    add_dependencies(${t} resource_packs)
  endif()
endforeach()
