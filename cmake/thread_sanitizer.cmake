# ThreadSanitizer for the device's tests, whose raster draws on a pool of
# threads: the tsan preset builds just those with it (tests/CMakeLists.txt).
option(TF_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(TF_SANITIZE_THREAD)
  if(TF_SANITIZE)
    message(FATAL_ERROR "TF_SANITIZE_THREAD and TF_SANITIZE cannot be on together")
  endif()
  target_compile_options(tf_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tf_options INTERFACE -fsanitize=thread)
endif()
