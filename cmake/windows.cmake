# What the Windows build does differently (the windows preset, MinGW-w64):
# the real platform serves (the toolchain's windows.h, d3d9.h and d3dx9.h,
# linked with d3d9.dll and d3dx9_43.dll), so there is no stand-in, no SDL or
# FreeType and no benchmarks; the program carries icon 101 and a version
# record, and goes in a zip with the README. Of the tests only the
# differential suite's scene program is built (tests/CMakeLists.txt), which
# Wine runs. Included by CMakeLists.txt once the viewer's objects are
# declared.
enable_language(RC)

# icon 101 and the version record, numbered from project(VERSION)
set(TF_RC_FILE ${CMAKE_BINARY_DIR}/generated/tangent-frames.rc)
set(TF_ICON_FILE ${CMAKE_SOURCE_DIR}/res/icon101.ico)
configure_file(${CMAKE_SOURCE_DIR}/res/tangent-frames.rc.in ${TF_RC_FILE} @ONLY)
set_source_files_properties(${TF_RC_FILE} PROPERTIES OBJECT_DEPENDS ${TF_ICON_FILE})

# the viewer's objects, compiled once for the program and for the
# differential scenes, which draw with some of them, over the real
# Direct3D 9 and D3DX 9
target_link_libraries(viewer PUBLIC d3dx9_43 d3d9)

# WIN32: the GUI subsystem (-mwindows), no console window
# (linking an object library links its objects in)
add_executable(tangent-frames WIN32 ${TF_RC_FILE})
target_link_libraries(tangent-frames PRIVATE viewer)
# the C and C++ runtimes and winpthread linked in: only system DLLs and the
# two Direct3D ones are needed at run time
target_link_options(tangent-frames PRIVATE -static -static-libgcc -static-libstdc++)

install(TARGETS tangent-frames RUNTIME DESTINATION .)
tf_package_zip(win64)
