# The plain paths alone: TF_PLAIN_PATHS=ON builds without any of the SSE2 or
# AVX2 code that stands beside the plain loops (platform/src/wide_paths.h and
# the viewer's passes ask for TF_PLAIN_PATHS), so an x86-64 machine runs what
# an ARM64 one runs. Pictures and numbers are the same either way.
option(TF_PLAIN_PATHS "Build the plain paths only, no SSE2 or AVX2 code" OFF)
if(TF_PLAIN_PATHS)
  target_compile_definitions(tf_options INTERFACE TF_PLAIN_PATHS)
endif()
