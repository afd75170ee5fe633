# The web build's SDL2 and FreeType: built for WebAssembly from Debian's
# source packages by scripts/web_deps.sh into this tree's deps/ folder (once:
# a later configure finds them built and leaves them), and given the names
# pkg-config gives them on Linux. There is no fontconfig on the web.
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/web_deps.sh ${CMAKE_BINARY_DIR}
                RESULT_VARIABLE TF_WEB_DEPS_RESULT)
if(NOT TF_WEB_DEPS_RESULT EQUAL 0)
  message(FATAL_ERROR "SDL2 and FreeType for WebAssembly could not be built (scripts/web_deps.sh, above)")
endif()
set(TF_WEB_DEPS ${CMAKE_BINARY_DIR}/deps/install)

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE ${TF_WEB_DEPS}/include/SDL2)
target_link_libraries(PkgConfig::SDL2 INTERFACE ${TF_WEB_DEPS}/lib/libSDL2.a)
add_library(PkgConfig::FREETYPE INTERFACE IMPORTED)
target_include_directories(PkgConfig::FREETYPE INTERFACE ${TF_WEB_DEPS}/include/freetype2)
target_link_libraries(PkgConfig::FREETYPE INTERFACE ${TF_WEB_DEPS}/lib/libfreetype.a)

# what the web's C++ library lacks of C++20, in headers found before its own
target_include_directories(tf_options SYSTEM BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/platform/web/compat)
