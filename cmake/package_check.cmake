# Read by cpack before each of its generators (CPACK_PROJECT_CONFIG_FILE).
# A Debian package's dependencies on the shared libraries come from
# dpkg-shlibdeps (package dpkg-dev), which CPack runs on the programs with the
# help of file; without them CPack would either stop with a message about
# file or, worse, build a package that depends only on the fonts and cannot
# start where the libraries are missing. Stop before that, naming what to
# install.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(tf_missing "")
  foreach(tool dpkg-shlibdeps file)
    # where the shell finds it, as dpkg-shlibdeps finds dpkg
    find_program(tf_tool_${tool} ${tool} NO_CACHE NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
    if(NOT tf_tool_${tool})
      list(APPEND tf_missing ${tool})
    endif()
  endforeach()
  if(tf_missing)
    list(JOIN tf_missing " and " tf_missing_text)
    message(FATAL_ERROR
            "The Debian package needs ${tf_missing_text} to find the libraries it depends on: install the "
            "packages dpkg-dev and file (scripts/setup.sh package), then run cpack again.")
  endif()
endif()
