# GLEW for the Windows build: there is no MinGW build of GLEW to link, so its
# release source (src/glew.c and include/) is compiled here into a static
# library. scripts/build-windows fetches and unpacks it and passes the folder
# as QIV_GLEW_SOURCE_DIR. The target is published under the same name the
# Linux build gets from find_package(GLEW).
set(QIV_GLEW_SOURCE_DIR "" CACHE PATH "Unpacked GLEW release (holds src/glew.c)")
if(NOT EXISTS "${QIV_GLEW_SOURCE_DIR}/src/glew.c"
   OR NOT EXISTS "${QIV_GLEW_SOURCE_DIR}/include/GL/glew.h")
  message(FATAL_ERROR
    "QIV_GLEW_SOURCE_DIR must name an unpacked GLEW release with src/glew.c "
    "(scripts/build-windows fetches one); got '${QIV_GLEW_SOURCE_DIR}'")
endif()

add_library(qiv_glew STATIC ${QIV_GLEW_SOURCE_DIR}/src/glew.c)
target_include_directories(qiv_glew SYSTEM PUBLIC ${QIV_GLEW_SOURCE_DIR}/include)
target_compile_definitions(qiv_glew PUBLIC GLEW_STATIC)
# Third-party source: its warnings are not ours to fix.
target_compile_options(qiv_glew PRIVATE -w)
target_link_libraries(qiv_glew PUBLIC opengl32)
add_library(GLEW::GLEW ALIAS qiv_glew)
