# The fuzzers (tests/fuzz/): libFuzzer harnesses, built with clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer, by the fuzz preset. The
# whole stand-in and viewer are built with the fuzzer's coverage and the same
# sanitizers, so that a fault anywhere below a harness is found and reported.
#
# CTest replays each harness's corpus kept in the tree (label "fuzz-corpus");
# the tests labelled "fuzz-run" fuzz the device and the D3DX harnesses for
# TF_FUZZ_SECONDS each, keeping what they find in the build tree.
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
set(TF_FUZZ_SECONDS 90 CACHE STRING "How long each fuzz-run test fuzzes, in seconds")

target_compile_options(tf_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                            -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(tf_options INTERFACE -fsanitize=address,undefined)

enable_testing()
set(TF_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
# sanitizer reports end the process with a failure; leaks count
set(TF_FUZZ_ENVIRONMENT "SDL_VIDEODRIVER=dummy"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

add_custom_target(fuzzers)
# harness: the file tests/fuzz/<harness>_fuzzer.cpp; its corpus is
# tests/fuzz/corpus/<harness>/
function(tf_add_fuzzer harness)
  cmake_parse_arguments(PARSE_ARGV 1 FUZZER "RUN" "" "LIBRARIES")
  set(target ${harness}_fuzzer)
  add_executable(${target} ${TF_FUZZ_DIR}/${harness}_fuzzer.cpp)
  target_link_libraries(${target} PRIVATE ${FUZZER_LIBRARIES})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${target})

  # every input of the corpus once, and nothing more
  add_test(NAME fuzz.${harness}.corpus
           COMMAND bash ${TF_FUZZ_DIR}/replay.sh $<TARGET_FILE:${target}> ${TF_FUZZ_DIR}/corpus/${harness})
  set_tests_properties(fuzz.${harness}.corpus PROPERTIES LABELS "fuzz-corpus" TIMEOUT 300
                                                        ENVIRONMENT "${TF_FUZZ_ENVIRONMENT}")
  if(FUZZER_RUN)
    add_test(NAME fuzz.${harness}.run
             COMMAND bash ${TF_FUZZ_DIR}/run.sh $<TARGET_FILE:${target}> ${TF_FUZZ_DIR}/corpus/${harness}
                     ${CMAKE_BINARY_DIR}/fuzz/${harness} ${TF_FUZZ_SECONDS})
    math(EXPR limit "${TF_FUZZ_SECONDS} + 120")
    set_tests_properties(fuzz.${harness}.run PROPERTIES LABELS "fuzz-run" TIMEOUT ${limit}
                                                       ENVIRONMENT "${TF_FUZZ_ENVIRONMENT}")
  endif()
endfunction()

tf_add_fuzzer(device RUN LIBRARIES standin)
tf_add_fuzzer(mesh RUN LIBRARIES viewer)
tf_add_fuzzer(font LIBRARIES standin)
tf_add_fuzzer(snapshot_args LIBRARIES snapshot_options)
