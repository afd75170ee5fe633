# Tests across builds. Included from CMakeLists.txt inside the tests section.
#
# TF_EMULATOR: how this build's programs are started on the build machine:
# "" natively, the cross-compiling emulator (qemu-user) otherwise. Tests that
# start programs of their own get it as a compile definition (tests/tool_run.h),
# the end-to-end script from its environment.
#
# TF_REFERENCE_SNAPSHOT_TOOL: another build's snapshot tool, runnable here
# (the x86-64 one for the ARM64 build, the usual one for the plain-paths
# build). When set, the snapshot-match test compares this build's pictures
# with that tool's, bit for bit.
set(TF_REFERENCE_SNAPSHOT_TOOL "" CACHE FILEPATH "Another build's snapshot tool, whose pictures this build must match")

set(TF_EMULATOR "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " TF_EMULATOR)
endif()

if(TF_REFERENCE_SNAPSHOT_TOOL)
  add_executable(snapshot_match_test tests/match/snapshot_match_test.cpp)
  target_include_directories(snapshot_match_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(snapshot_match_test PRIVATE "TF_EMULATOR=\"${TF_EMULATOR}\""
                                                         "TF_REFERENCE_SNAPSHOT_TOOL=\"${TF_REFERENCE_SNAPSHOT_TOOL}\"")
  target_link_libraries(snapshot_match_test PRIVATE tf_options GTest::gtest GTest::gtest_main PNG::PNG)
  add_dependencies(snapshot_match_test tangent-frames-snapshot)
  gtest_discover_tests(snapshot_match_test DISCOVERY_TIMEOUT 60)
endif()
