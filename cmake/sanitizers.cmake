# The sanitizers, at most one set a build, each on every target through
# tf_options:
#   TF_SANITIZE         AddressSanitizer and UndefinedBehaviorSanitizer (the
#                       asan preset); any report fails
#   TF_SANITIZE_THREAD  ThreadSanitizer (the tsan preset), for the device's
#                       suites whose raster draws on a pool of threads
#                       (tests/CMakeLists.txt builds just those with it)
#   TF_FUZZ             the libFuzzer harnesses (the fuzz preset, clang only):
#                       the whole stand-in and viewer built with the fuzzer's
#                       coverage and AddressSanitizer and UBSan, so that a
#                       fault anywhere below a harness is found and reported;
#                       the harnesses and their tests are in tests/CMakeLists.txt
option(TF_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TF_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
option(TF_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)

set(tf_sanitizer_sets "")
foreach(set TF_SANITIZE TF_SANITIZE_THREAD TF_FUZZ)
  if(${set})
    list(APPEND tf_sanitizer_sets ${set})
  endif()
endforeach()
list(LENGTH tf_sanitizer_sets tf_sanitizer_count)
if(tf_sanitizer_count GREATER 1)
  list(JOIN tf_sanitizer_sets " and " tf_sanitizer_text)
  message(FATAL_ERROR "${tf_sanitizer_text} cannot be on together: each brings its own sanitizers")
endif()

if(TF_SANITIZE)
  target_compile_options(tf_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                              -fno-omit-frame-pointer)
  target_link_options(tf_options INTERFACE -fsanitize=address,undefined)
elseif(TF_SANITIZE_THREAD)
  target_compile_options(tf_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tf_options INTERFACE -fsanitize=thread)
elseif(TF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TF_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  target_compile_options(tf_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                              -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tf_options INTERFACE -fsanitize=address,undefined)
endif()
