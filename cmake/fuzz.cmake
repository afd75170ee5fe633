# The fuzzers (tests/fuzz/): libFuzzer harnesses, built with clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer, by the fuzz preset. The
# whole stand-in and viewer are built with the fuzzer's coverage and the same
# sanitizers, so that a fault anywhere below a harness is found and reported.
#
# The harnesses and their tests are declared in tests/CMakeLists.txt: CTest
# replays each harness's corpus kept in the tree (label "fuzz-corpus"), and
# the tests labelled "fuzz-run" fuzz the device and the D3DX harnesses for
# TF_FUZZ_SECONDS each and the two mesh-file readers for
# TF_FUZZ_MESH_FILE_SECONDS each, keeping what they find in the build tree.
option(TF_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(NOT TF_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TF_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
endif()
if(TF_SANITIZE OR TF_SANITIZE_THREAD)
  message(FATAL_ERROR "TF_FUZZ brings its own sanitizers: leave TF_SANITIZE and TF_SANITIZE_THREAD off")
endif()
set(TF_FUZZ_SECONDS 90 CACHE STRING "How long the device and mesh fuzz-run tests fuzz, in seconds")
set(TF_FUZZ_MESH_FILE_SECONDS 20 CACHE STRING "How long the OBJ and glTF readers' fuzz-run tests fuzz, in seconds")

target_compile_options(tf_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                            -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(tf_options INTERFACE -fsanitize=address,undefined)
