# Setting up and installing: the desktop entry, the AppStream metainfo, the
# man pages and the licence beside the programs (installed in CMakeLists.txt
# with the icons); tests/CMakeLists.txt declares the install's check.
# Included by CMakeLists.txt after the targets.

set(TF_RELEASE_DATE 2026-12-22)  # of PROJECT_VERSION, as CHANGELOG.md gives it
set(TF_APPSTREAM_ID org.tangent_frames.viewer)

# The desktop entry names the installed program by its absolute path, which
# is known only at install time (`cmake --install --prefix` may change it).
install(CODE "
  set(TF_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tangent-frames\")
  configure_file(\"${CMAKE_SOURCE_DIR}/res/tangent-frames.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/install/tangent-frames.desktop\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/install/tangent-frames.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(res/tangent-frames.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/install/${TF_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/${TF_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(page tangent-frames tangent-frames-snapshot)
  configure_file(docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/install/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Debian keeps a package's licence as doc/<package>/copyright
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES CHANGELOG.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
