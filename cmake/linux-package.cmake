# Installing Korva on Linux, and its Debian package: the two programs, the desktop entry with
# its icon, and korva-sync's manual page, made from the program's own --help and --version.
#   cmake --install build --prefix /usr/local      or      cpack -G DEB  (see package.sh)
include(GNUInstallDirs)

install(TARGETS korva korva-sync RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/korva.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/korva.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/png/korva-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME korva.png)
endforeach()

# help2man lays the help text out as a manual page; installed gzipped, as Debian keeps them.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(KORVA_MAN_PAGE ${CMAKE_BINARY_DIR}/man/korva-sync.1)
add_custom_command(
  OUTPUT ${KORVA_MAN_PAGE} ${KORVA_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${HELP2MAN} --no-info --section=1
          "--name=bring a messenger's history folder up to date from another"
          --output=${KORVA_MAN_PAGE} $<TARGET_FILE:korva-sync>
  COMMAND ${GZIP} -9nfk ${KORVA_MAN_PAGE}
  DEPENDS korva-sync
  COMMENT "Making the manual page korva-sync.1 from korva-sync --help"
  VERBATIM)
add_custom_target(korva-sync-man ALL DEPENDS ${KORVA_MAN_PAGE}.gz)
install(FILES ${KORVA_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VENDOR "The Korva developers")
set(CPACK_PACKAGE_CONTACT "The Korva developers <korva@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "bring a messenger's history folder up to date from another copy")
set(CPACK_PACKAGE_DESCRIPTION
    "Korva merges the history files of a source folder into those of a target
folder in time order, dropping the source's duplicates of events the target
already holds, and copies on request the files only the source has. The
source folder is never written. It has a Qt window (korva) and a command
line for scripts (korva-sync).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# korva_VERSION_ARCH.deb, with Depends worked out by dpkg-shlibdeps from the libraries the
# programs link (the Qt 6 ones, the C and C++ runtimes).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
