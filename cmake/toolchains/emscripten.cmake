# Builds for the web with Debian's Emscripten (package emscripten): its own
# CMake platform, plus what its tools need from this machine. Used by the web
# preset.
include(${CMAKE_CURRENT_LIST_DIR}/../setup_hint.cmake)
set(TF_EMSCRIPTEN_PLATFORM /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${TF_EMSCRIPTEN_PLATFORM})
  set(TF_EMSCRIPTEN_PLATFORM "")
endif()
tf_require_found(web "Emscripten (Debian's emscripten)" TF_EMSCRIPTEN_PLATFORM)
include(${TF_EMSCRIPTEN_PLATFORM})

# Emscripten's JavaScript tools load Debian's acorn (node-acorn), which only
# Debian's node finds by itself: every step that may run them (the checks
# CMake makes, and each link) is told where it is.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
