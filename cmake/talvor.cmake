# talvor_layer(name dir...): a static library of every .cpp in the given folders
# and the folders below them.
function(talvor_layer name)
  set(srcs)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  # Operating-system sides: foo_win.cpp on Windows, foo_posix.cpp elsewhere.
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/layer_${name}.cpp)
    file(WRITE ${stub} "// this layer has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# talvor_add_rom(target OUT file.sfc CONFIG cfg SOURCES a.s ...): assemble a
# 65816 program with ca65/ld65 at build time (no binaries are committed).
find_program(CA65 ca65)
find_program(LD65 ld65)
function(talvor_add_rom target)
  cmake_parse_arguments(R "" "OUT;CONFIG" "SOURCES;INCLUDES" ${ARGN})
  if(NOT CA65 OR NOT LD65)
    message(FATAL_ERROR "ca65/ld65 not found: run scripts/bootstrap")
  endif()
  set(objs)
  foreach(src ${R_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}.o)
    set(incs)
    foreach(i ${R_INCLUDES})
      list(APPEND incs -I ${i})
    endforeach()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CA65} --cpu 65816 ${incs} -I ${CMAKE_CURRENT_SOURCE_DIR} -o ${obj} ${src}
      DEPENDS ${src} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  add_custom_command(OUTPUT ${R_OUT}
    COMMAND ${LD65} -C ${R_CONFIG} -o ${R_OUT} ${objs}
    DEPENDS ${objs} ${R_CONFIG} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${R_OUT})
endfunction()
