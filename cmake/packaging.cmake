# The packages, made by cpack from what `cmake --install` installs; each
# platform's build calls one of the two:
#
# tf_package_deb(): the Debian package, `cpack -G DEB` in the build folder
# giving packages/tangent-frames_<version>_<arch>.deb, installable with
# `apt install ./tangent-frames_*.deb`. It holds what the install puts under
# /usr; its dependencies are the shared libraries the programs link (found
# by dpkg-shlibdeps) and the fonts they need at run time: the overlay's face
# (the Liberation faces stand in for Arial) and the X core fonts of message
# boxes. tests/CMakeLists.txt declares the package's check.
#
# tf_package_zip(<system> [README <file>] [FOLDER]): a zip,
# tangent-frames-<version>-<system>.zip in the build folder, of what the
# install puts in its top, with the README (this project's, or the file
# given) and the licence beside it (the windows and web presets' package
# step); FOLDER puts it all in one folder named as the zip.

set(CPACK_PACKAGE_NAME tangent-frames)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

macro(tf_package_deb)
  set(CPACK_PACKAGE_VENDOR "The tangent-frames developers")
  set(CPACK_PACKAGE_CONTACT "The tangent-frames developers <tangent-frames@users.noreply.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows the normal, tangent and binormal at every vertex of a sphere")
  set(CPACK_PACKAGE_DESCRIPTION
      "Tangent Frames builds a sphere, computes at every vertex a normal, a binormal
and a tangent, and shows the lit sphere with one short line per vertex and
vector (green normals, red tangents, blue binormals). Mouse drags turn it and
move the camera; an overlay shows the angles, zoom and frame rate.
.
tangent-frames-snapshot draws the same picture without a display and writes
every vertex's frame as CSV.")
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
  set(CPACK_STRIP_FILES ON)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # without dpkg-shlibdeps that list would be empty: cpack stops instead
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_check.cmake)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, xfonts-base")
  include(CPack)
endmacro()

macro(tf_package_zip system)
  cmake_parse_arguments(TF_ZIP "FOLDER" "README" "" ${ARGN})
  if(NOT TF_ZIP_README)
    set(TF_ZIP_README ${CMAKE_SOURCE_DIR}/README.md)
  endif()
  install(FILES ${TF_ZIP_README} ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${system})
  set(CPACK_PACKAGE_FILE_NAME tangent-frames-${PROJECT_VERSION}-${system})
  if(TF_ZIP_FOLDER)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  else()
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  endif()
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
  include(CPack)
endmacro()
