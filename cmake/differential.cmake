# The differential suite (tests/differential/): one scene program built over
# the stand-in here and for Windows by the windows preset, and the step that
# compares what the two drew. Included by CMakeLists.txt for both builds.
set(TF_DIFFERENTIAL_DIR ${CMAKE_SOURCE_DIR}/tests/differential)
set(TF_DIFFERENTIAL_SCENES ${TF_DIFFERENTIAL_DIR}/main.cpp ${TF_DIFFERENTIAL_DIR}/scenes_raster.cpp
                           ${TF_DIFFERENTIAL_DIR}/scenes_lighting.cpp ${TF_DIFFERENTIAL_DIR}/scenes_text.cpp)

# the scenes draw some of the frame with the viewer's own calls (its setup,
# the overlay's rectangles, the frame-vector lines)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # a console program on the real platform: it prints what it drew
  add_executable(differential_scenes ${TF_DIFFERENTIAL_SCENES} ${TF_DIFFERENTIAL_DIR}/readback_d3d9.cpp)
  target_include_directories(differential_scenes PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(differential_scenes PRIVATE viewer_objects d3dx9_43 d3d9 gdi32)
  target_link_options(differential_scenes PRIVATE -static -static-libgcc -static-libstdc++)
  return()
endif()

add_executable(differential_scenes ${TF_DIFFERENTIAL_SCENES} ${TF_DIFFERENTIAL_DIR}/readback_standin.cpp)
target_include_directories(differential_scenes PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(differential_scenes PRIVATE viewer)
add_executable(differential_compare ${TF_DIFFERENTIAL_DIR}/compare.cpp)
target_link_libraries(differential_compare PRIVATE tf_options)

if(TF_BUILD_TESTS)
  # the Windows build of the scenes, made by the windows preset
  set(TF_WINDOWS_SCENES ${CMAKE_SOURCE_DIR}/build-windows/differential_scenes.exe
      CACHE FILEPATH "The scene program built for Windows, run on Wine by the differential test")
  # (not in a cross build: its stand-in draws what the native one does, which
  # the snapshot-match test shows)
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME differential
             COMMAND bash ${TF_DIFFERENTIAL_DIR}/run.sh $<TARGET_FILE:differential_scenes> ${TF_WINDOWS_SCENES}
                     $<TARGET_FILE:differential_compare> ${CMAKE_BINARY_DIR}/differential)
    # 77: run by hand without Wine or the Windows build, reported as skipped
    set_tests_properties(differential PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 LABELS "differential;wine"
                                                 ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
  endif()
  # the runner and the comparison step's own faults, on the stand-in alone
  add_test(NAME differential.runner
           COMMAND bash ${TF_DIFFERENTIAL_DIR}/runner_test.sh $<TARGET_FILE:differential_scenes>
                   $<TARGET_FILE:differential_compare> ${CMAKE_BINARY_DIR}/differential-runner)
  set_tests_properties(differential.runner PROPERTIES TIMEOUT 120 LABELS differential
                                                      ENVIRONMENT "TF_EMULATOR=${TF_EMULATOR}")
endif()
