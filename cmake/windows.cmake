# Windows cross build: the DLLs the programs need travel beside them, in the
# build folders (so Wine finds them when tests run) and in dist/, the folder
# that ships.
find_file(TALVOR_SDL3_DLL SDL3.dll PATHS ${TALVOR_SDL3_PREFIX}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(TALVOR_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/${TALVOR_MINGW_PREFIX}/lib
          /usr/${TALVOR_MINGW_PREFIX}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TALVOR_SDL3_DLL OR NOT TALVOR_WINPTHREAD_DLL)
  message(FATAL_ERROR "SDL3.dll or libwinpthread-1.dll not found: run scripts/bootstrap-windows")
endif()
set(TALVOR_RUNTIME_DLLS ${TALVOR_SDL3_DLL} ${TALVOR_WINPTHREAD_DLL})

foreach(dir titles/demo titles/player tests tools)
  file(COPY ${TALVOR_RUNTIME_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/${dir})
endforeach()

set(dist ${CMAKE_BINARY_DIR}/dist)
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:talvor-demo> $<TARGET_FILE:talvor-player>
          ${CMAKE_BINARY_DIR}/titles/demo/talvor-demo.sfc ${TALVOR_RUNTIME_DLLS} ${dist}
  DEPENDS talvor-demo talvor-player VERBATIM)
