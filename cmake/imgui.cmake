# Dear ImGui core plus its SDL3 and OpenGL 3 back ends, compiled into our build.
add_library(talvor_imgui STATIC
  ${TALVOR_IMGUI_DIR}/imgui.cpp
  ${TALVOR_IMGUI_DIR}/imgui_draw.cpp
  ${TALVOR_IMGUI_DIR}/imgui_tables.cpp
  ${TALVOR_IMGUI_DIR}/imgui_widgets.cpp
  ${TALVOR_IMGUI_DIR}/imgui_demo.cpp
  ${TALVOR_IMGUI_DIR}/backends/imgui_impl_sdl3.cpp
  ${TALVOR_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(talvor_imgui SYSTEM PUBLIC ${TALVOR_IMGUI_DIR} ${TALVOR_IMGUI_DIR}/backends)
target_link_libraries(talvor_imgui PUBLIC SDL3::SDL3 OpenGL::GL)
target_compile_options(talvor_imgui PRIVATE -w)
