# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix
# thread model: g++-mingw-w64-x86-64-posix). Used by the windows preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

include(${CMAKE_CURRENT_LIST_DIR}/../setup_hint.cmake)
set(TF_MINGW_PREFIX x86_64-w64-mingw32)
tf_require_program(TF_MINGW_CXX test "MinGW-w64's C++ compiler" ${TF_MINGW_PREFIX}-g++-posix)
set(CMAKE_C_COMPILER ${TF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TF_MINGW_CXX})
set(CMAKE_RC_COMPILER ${TF_MINGW_PREFIX}-windres)

# headers and libraries come from the toolchain's own tree, programs from the host
set(CMAKE_FIND_ROOT_PATH /usr/${TF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
