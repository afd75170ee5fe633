# The device bench's peer: the same scene on Mesa's llvmpipe through EGL and
# OpenGL's fixed function, built where both are installed (Debian:
# libegl-dev, libgl-dev), left out where not.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL COMPONENTS OpenGL EGL)
# (the targets, not only the found flags: a cross build may find the legacy
# libGL of its architecture without the GLVND library behind OpenGL::OpenGL)
if(TARGET OpenGL::OpenGL AND TARGET OpenGL::EGL)
  target_sources(bench_device PRIVATE ${CMAKE_SOURCE_DIR}/bench/peer/gl_scene.cpp)
  target_include_directories(bench_device PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_compile_definitions(bench_device PRIVATE TF_GL_PEER=1)
  target_link_libraries(bench_device PRIVATE OpenGL::OpenGL OpenGL::EGL)
else()
  message(STATUS "bench_device: no EGL and OpenGL, so no llvmpipe beside it")
endif()
