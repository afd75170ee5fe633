# How the viewer's programs are linked on Linux: the program itself and its
# start-up benchmarks' copies (tangent-frames-first-frame,
# tangent-frames-frame-cpu), so that what bench/startup.sh measures is what
# ships. Start-up time and peak memory are most of what these options are
# for:
#   -static-libstdc++ -static-libgcc  the C++ library's few parts the program
#       uses, linked in: loaded as a shared library, its symbol tables,
#       relocations and read-only data alone put about 1 MB into every
#       process's resident memory before the first frame, and ld.so binds
#       its symbols at start-up (a plain C program such as SDL's own has
#       none of it)
#   -z pack-relative-relocs  the position-independent program's relative
#       relocations as a compact table (DT_RELR, glibc 2.36 on): about 70 kB
#       fewer pages read and walked at start-up
# Not with the sanitizers (their run-time replaces the allocation functions
# and wants the shared C++ library) nor on other platforms: Windows links
# statically already (cmake/windows.cmake), a web page has no such loader.
include(CheckLinkerFlag)
# (a linker that does not pack them for the target only warns: ARM64's of
# binutils 2.40, so its warnings fail the check)
check_linker_flag(CXX "-Wl,--fatal-warnings,-z,pack-relative-relocs" TF_LINKER_PACKS_RELATIVE_RELOCS)

function(tf_program_link_options target)
  if(NOT TF_PLATFORM STREQUAL "linux" OR TF_SANITIZE OR TF_SANITIZE_THREAD OR TF_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  if(TF_LINKER_PACKS_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
