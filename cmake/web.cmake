# What the web build does differently (the web preset, Emscripten): the
# viewer as a page of our own, tangent-frames.html, beside its
# tangent-frames.js and tangent-frames.wasm, which hold the program and the
# two faces the overlay can get (Liberation Sans and Mono from
# fonts-liberation, cut to the overlay's characters, at /fonts in the page's
# files), and the same page in one
# file for opening from the file itself. Any static web server serves them;
# cpack --preset web zips them. tf_web_page makes a page of any
# program: the tests' and the benchmarks' pages too. Included by
# CMakeLists.txt once the program is declared.
#
# One thread (no SharedArrayBuffer, so no special headers on the server): the
# raster draws on the calling thread. WinMain's loop runs as written: built
# with Asyncify, each present yields to the browser until its next animation
# frame. Emscripten's ports are never used (they download): SDL2 and FreeType
# come from cmake/web_libraries.cmake.

set(TF_WEB_FONT_DIR /usr/share/fonts/truetype/liberation CACHE PATH "fonts-liberation's faces, shipped in the page")
set(TF_WEB_FONTS LiberationSans-Regular.ttf LiberationMono-Regular.ttf)

# The faces go into the page cut to the characters the overlay can draw:
# its text is Windows-1252, file names included, and nothing else is ever
# drawn. Everything else of a glyph it keeps (outlines, hinting, metrics,
# names), so each is drawn as from the whole face.
find_program(TF_PYFTSUBSET pyftsubset)
if(NOT TF_PYFTSUBSET)
  message(FATAL_ERROR "pyftsubset (Debian's fonttools) cuts the page's faces: run scripts/setup.sh web")
endif()
# Windows-1252's printable characters: ASCII, Latin-1, and the 27 of 0x80-0x9F
set(TF_WEB_FONT_CHARACTERS
    "U+0020-007E,U+00A0-00FF,U+20AC,U+201A,U+0192,U+201E,U+2026,U+2020,U+2021,U+02C6,U+2030,U+0160,U+2039,U+0152,U+017D,U+2018,U+2019,U+201C,U+201D,U+2022,U+2013,U+2014,U+02DC,U+2122,U+0161,U+203A,U+0153,U+017E,U+0178")
set(TF_WEB_FONT_FILES "")
foreach(font ${TF_WEB_FONTS})
  set(cut ${CMAKE_BINARY_DIR}/fonts/${font})
  add_custom_command(
    OUTPUT ${cut}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
    COMMAND ${TF_PYFTSUBSET} ${TF_WEB_FONT_DIR}/${font} --unicodes=${TF_WEB_FONT_CHARACTERS} --output-file=${cut}
            --notdef-outline --name-IDs=* --name-languages=* --name-legacy --layout-features=* --glyph-names
            --drop-tables+=FFTM
    DEPENDS ${TF_WEB_FONT_DIR}/${font}
    COMMENT "Cutting ${font} to the overlay's characters")
  list(APPEND TF_WEB_FONT_FILES ${cut})
endforeach()
add_custom_target(web_fonts DEPENDS ${TF_WEB_FONT_FILES})

# WebAssembly's 128-bit SIMD: the raster's common span kernel is written for
# it (platform/src/d3d9/span_kernels_simd128.cpp) and the compiler may use it
# elsewhere (clears, copies, the frame's red and blue swapped for the
# canvas as it is presented); the same integer and IEEE arithmetic lane by
# lane, so the same bits. Every browser the page runs in has it; the loader
# checks, and says so where one has not.
set(TF_WEB_SIMD_SOURCES span_kernels.cpp span_kernels_simd128.cpp tile_raster.cpp)
list(TRANSFORM TF_WEB_SIMD_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/platform/src/d3d9/)
list(APPEND TF_WEB_SIMD_SOURCES ${CMAKE_SOURCE_DIR}/platform/src/win32/window_present.cpp)
set_source_files_properties(${TF_WEB_SIMD_SOURCES} PROPERTIES COMPILE_OPTIONS "-msimd128;-mbulk-memory")
target_link_options(tf_options INTERFACE -msimd128 -mbulk-memory)

# What runs once, at start or when a mesh is opened, never in a frame, is
# built for size, which the page's download feels and a frame does not: the
# mesh files' loaders, finding and rendering the faces (a glyph is rendered
# once, then drawn from its cache), message boxes, icons, making the window
# and the device, the sphere's mesh, the entry and WinMain (whose loop only
# calls out, once a frame), the frame views (made once per mesh and setting;
# the usual view runs none of them). Smaller code is also
# compiled sooner: the browser compiles each function as it is first called.
set(TF_WEB_COLD_SOURCES
    src/mesh_file/mesh_file.cpp src/mesh_file/obj.cpp src/mesh_file/gltf.cpp src/draw/load_mesh.cpp
    src/draw/device_setup.cpp src/draw/show_error.cpp src/xsphere.cpp src/main.cpp src/draw/frame_view.cpp
    platform/entry/main.cpp
    platform/src/d3dx9/font_face.cpp platform/src/d3dx9/font_faces_shipped.cpp platform/src/d3dx9/font_mapper.cpp
    platform/src/win32/messagebox.cpp platform/src/win32/icon.cpp platform/src/win32/video.cpp
    platform/src/win32/window.cpp
    # the mesh's frames, diagnosed and passed once per mesh or view setting;
    # input, once per event; the test seams
    src/frame_diagnostics.cpp src/draw/passes.cpp platform/src/d3dx9/mesh.cpp
    platform/src/win32/input.cpp src/draw/mouse.cpp platform/src/win32/window_testing.cpp
    platform/src/testing/testing.cpp)
list(TRANSFORM TF_WEB_COLD_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(${TF_WEB_COLD_SOURCES} PROPERTIES COMPILE_OPTIONS -Oz)

# Binaryen's limit on the size of a function it folds into its one caller
# (in its own measure of a function's size; by default none), at the link,
# before Asyncify (below)
set(TF_WEB_ONE_CALLER_INLINE -ocimfs=100)

# How a program that shows frames yields to the browser:
set(TF_WEB_YIELD_OPTIONS
    # Asyncify only where a frame's yield unwinds and rewinds: the entry,
    # WinMain (whose loop calls Render), Render, and the stand-in's present
    # path, from the device's Present down to the window's wait for the next
    # animation frame. Every other function runs as compiled (the frame costs
    # 30% less, the code is 20% smaller). The lists name functions, so the
    # link keeps their names until Asyncify has run; they are stripped
    # afterwards. One pattern covers the whole present path: the optimiser
    # folds the window's present into the device's, its one caller, and a
    # name it folded away would match nothing (and be reported so); the
    # pattern matches whichever of them remain. (The browser test hangs, and
    # fails, should the yield's path ever miss one.)
    -sASYNCIFY --profiling-funcs)
# the functions from main down to the present, for a program's own entry
# (PRESENTS_FROM in tf_web_page) or for the viewer's
set(TF_WEB_PRESENT_CALLERS "'main','WinMain(*)','Render()'")
# Link options every page's program shares.
set(TF_WEB_LINK_OPTIONS
    -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
    # for size where it costs a frame nothing (bench/web.py's frame in the
    # browser: 0.95 ms against 1.03-1.07 ms with the link's -O3 and
    # dlmalloc): the allocator, and the link's own optimisation of the whole
    # program (the code is compiled -O3 all the same; -Oz only what never runs
    # in a frame, above)
    -sMALLOC=emmalloc -Os
    # before Asyncify, a function with one caller is folded into it only
    # while it is small: otherwise WinMain and all it calls once (the
    # options, the mesh file's loaders, the window, the device) were folded
    # into main, and Asyncify instrumented all of it, which the browser then
    # compiled at main's first call, on the page's thread before the first
    # frame (7.6 ms in a trace, now 3 ms). The second run of the optimiser
    # (below) folds single callers again, uninstrumented: the raster's hot
    # paths keep their inlining and the frame its speed.
    "-sBINARYEN_EXTRA_PASSES=${TF_WEB_ONE_CALLER_INLINE}"
    # room from the start for the device's buffers and the faces: growing
    # the memory copies it
    -sINITIAL_MEMORY=33554432
    # nothing lives in the first 64 KB, as on Windows: the platform tells
    # resource numbers (MAKEINTRESOURCE) from names by that alone, and
    # WebAssembly would otherwise put the program's strings there
    -sGLOBAL_BASE=65536
    # the page is ours (Emscripten's own page generator's minifier fails here)
    -sMINIFY_HTML=0
    # the script carries only what the page uses: the Module fields the
    # page's scripts set, the browser's own text decoder, no queue for
    # requests that need a user's gesture (the program asks for no full
    # screen or pointer lock)
    "-sINCOMING_MODULE_JS_API=[canvas,print,printErr,instantiateWasm,onRuntimeInitialized,onExit,onAbort,arguments,preRun]"
    -sTEXTDECODER=2 -sHTML5_SUPPORT_DEFERRING_USER_SENSITIVE_REQUESTS=0
    # the script's first line asks the browser to compile all of its
    # functions as it reads it, off the page's thread (nearly all of them
    # run as the program starts), not each on the page's thread at its first
    # call: the first frame comes sooner
    --extern-pre-js ${CMAKE_SOURCE_DIR}/res/web/eager_compile.js)

find_program(TF_LLVM_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)
# Binaryen's optimiser (the one Emscripten runs, from Debian's binaryen),
# run once more over the finished program for size: the link's one run
# leaves about 2 KB (gzipped) that a second finds, and costs a frame nothing
tf_require_program(TF_WASM_OPT web "Binaryen's optimiser" wasm-opt)
find_program(TF_PYTHON NAMES python3 REQUIRED)

# tf_web_page(TARGET PAGE_TITLE [FONTS] [NO_YIELD] [PRESENTS_FROM FUNCTION...]):
# TARGET.js and TARGET.wasm, and the page TARGET.html that starts them; FONTS
# packs the faces in, NO_YIELD is for a program that never shows a frame
# through the stand-in, PRESENTS_FROM names the functions from main down to
# the device's Present when they are not the viewer's main, WinMain, Render.
function(tf_web_page target title)
  cmake_parse_arguments(PAGE "FONTS;NO_YIELD" "" "PRESENTS_FROM" ${ARGN})
  set_target_properties(${target} PROPERTIES SUFFIX .js)
  target_link_options(${target} PRIVATE ${TF_WEB_LINK_OPTIONS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/res/web/eager_compile.js)
  if(NOT PAGE_NO_YIELD)
    set(callers "${TF_WEB_PRESENT_CALLERS}")
    if(PAGE_PRESENTS_FROM)
      list(JOIN PAGE_PRESENTS_FROM "','" callers)
      set(callers "'${callers}'")
    endif()
    target_link_options(${target} PRIVATE ${TF_WEB_YIELD_OPTIONS} "-sASYNCIFY_ONLY=[${callers},'standin::*Present*']")
  endif()
  if(PAGE_FONTS)
    add_dependencies(${target} web_fonts)
    foreach(font ${TF_WEB_FONTS})
      target_link_options(${target} PRIVATE "SHELL:--embed-file ${CMAKE_BINARY_DIR}/fonts/${font}@/fonts/${font}")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/fonts/${font})
    endforeach()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${TF_LLVM_OBJCOPY} --remove-section=name ${CMAKE_BINARY_DIR}/${target}.wasm
                     COMMAND ${TF_WASM_OPT} --mvp-features --enable-simd --enable-bulk-memory -Os
                             ${CMAKE_BINARY_DIR}/${target}.wasm -o ${CMAKE_BINARY_DIR}/${target}.wasm
                     COMMENT "Stripping the function names from ${target}.wasm, optimising it once more")
  set(TF_PAGE_TITLE "${title}")
  set(TF_PAGE_SCRIPT ${target}.js)
  set(TF_PAGE_WASM ${target}.wasm)
  set(TF_PAGE_NAME ${target}.html)
  set(TF_PAGE_ICON tangent-frames.png)
  # the page's mesh opening (res/web/mesh_open.js), inlined so that the page
  # stays one file beside the program's
  file(READ ${CMAKE_SOURCE_DIR}/res/web/mesh_open.js TF_PAGE_MESH_SCRIPT)
  file(READ ${CMAKE_SOURCE_DIR}/res/web/frame_view.js TF_PAGE_VIEW_SCRIPT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/web/mesh_open.js
                                                                ${CMAKE_SOURCE_DIR}/res/web/frame_view.js)
  # served without the source's comments and indentation (cmake/web_page.py)
  configure_file(${CMAKE_SOURCE_DIR}/res/web/tangent-frames.html.in ${CMAKE_BINARY_DIR}/page-sources/${target}.html
                 @ONLY)
  execute_process(COMMAND ${TF_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/web_page.py
                          ${CMAKE_BINARY_DIR}/page-sources/${target}.html ${CMAKE_BINARY_DIR}/${target}.html
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web_page.py)
endfunction()

tf_web_page(tangent-frames "${TF_WINDOW_TITLE}" FONTS)
# the page's frame-view control calls into the running program
target_link_options(tangent-frames PRIVATE -sEXPORTED_FUNCTIONS=_main,_SetFrameViewFromPage)
# the page's icon: icon 101's drawing at 32 pixels
configure_file(${CMAKE_SOURCE_DIR}/res/icons/32x32/tangent-frames.png ${CMAKE_BINARY_DIR}/tangent-frames.png COPYONLY)

# The same page in one file, for opening from the file itself (a browser lets
# a page from file:// fetch nothing beside it): the script, the code and the
# icon inlined.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/tangent-frames-standalone.html
  COMMAND ${TF_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/web_inline.py ${CMAKE_BINARY_DIR}/tangent-frames.html
          ${CMAKE_BINARY_DIR}/tangent-frames.js ${CMAKE_BINARY_DIR}/tangent-frames.wasm
          ${CMAKE_BINARY_DIR}/tangent-frames.png ${CMAKE_BINARY_DIR}/tangent-frames-standalone.html
  DEPENDS tangent-frames ${CMAKE_SOURCE_DIR}/cmake/web_inline.py ${CMAKE_BINARY_DIR}/tangent-frames.html
          ${CMAKE_BINARY_DIR}/tangent-frames.png
  COMMENT "Inlining the page into tangent-frames-standalone.html")
add_custom_target(tangent-frames-standalone ALL DEPENDS ${CMAKE_BINARY_DIR}/tangent-frames-standalone.html)

install(FILES ${CMAKE_BINARY_DIR}/tangent-frames.html ${CMAKE_BINARY_DIR}/tangent-frames-standalone.html
              ${CMAKE_BINARY_DIR}/tangent-frames.js
              ${CMAKE_BINARY_DIR}/tangent-frames.wasm ${CMAKE_BINARY_DIR}/tangent-frames.png
        DESTINATION .)
# The zip: one folder, tangent-frames-<version>-web/, with the page's files,
# a README for whoever opens it (how to open the page, what it does; the
# project's README is for its developers) and the licence.
set(TF_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/res/web/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY)
tf_package_zip(web README ${CMAKE_BINARY_DIR}/README.txt FOLDER)
