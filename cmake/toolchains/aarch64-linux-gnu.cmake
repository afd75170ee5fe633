# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against the multiarch :arm64 development packages,
# and runs what it builds (tests, test discovery, the tools a test starts)
# under qemu-user. Used by the linux-arm64 preset.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

include(${CMAKE_CURRENT_LIST_DIR}/../setup_hint.cmake)
tf_require_program(TF_AARCH64_CXX arm64 "The ARM64 cross compiler" aarch64-linux-gnu-g++)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${TF_AARCH64_CXX})

# the :arm64 libraries live beside the host's in /usr: pkg-config and the
# find_* calls look in their multiarch directories only
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# the multiarch loader (/lib/ld-linux-aarch64.so.1, from libc6:arm64) finds
# the :arm64 libraries itself
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
