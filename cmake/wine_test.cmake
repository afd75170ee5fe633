# The Windows build's test on Wine's Direct3D 9 (label "wine"): the program
# from the windows preset, run under Wine on a display of its own, compared
# with the snapshot tool's pictures. Skipped, and said so, when the Windows
# build, Wine or the display tools are missing. The sanitizer build leaves
# it out: nothing of the program it runs is built with the sanitizers.
set(TF_WINDOWS_PROGRAM ${CMAKE_SOURCE_DIR}/build-windows/tangent-frames.exe
    CACHE FILEPATH "The Windows build of the viewer that the Wine test runs")

add_executable(wine_frame_compare tests/wine/frame_compare.cpp)
target_include_directories(wine_frame_compare PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(wine_frame_compare PRIVATE tf_options PNG::PNG)
add_executable(wine_drag_angles tests/wine/drag_angles.cpp)
target_link_libraries(wine_drag_angles PRIVATE viewer)

# A cross build leaves it out too: the Windows program is the same one.
if(NOT TF_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME wine.program
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/wine_e2e.sh ${TF_WINDOWS_PROGRAM}
                   $<TARGET_FILE:tangent-frames-snapshot> $<TARGET_FILE:wine_frame_compare>
                   $<TARGET_FILE:wine_drag_angles> ${CMAKE_BINARY_DIR}/wine-test)
  # alone: Wine delivers input later the busier the machine; the script's
  # own time limits, all together, stay under the timeout
  set_tests_properties(wine.program PROPERTIES LABELS wine TIMEOUT 900 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
