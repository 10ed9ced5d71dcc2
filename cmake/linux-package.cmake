# Installing Korva on Linux, and its Debian package: the two programs, the desktop entry with
# its icon, the programs' manual pages, made from their own --help and --version, and the
# copyright and changelog.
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

# help2man lays each program's help text out as its manual page; installed gzipped, as Debian
# keeps them. korva answers --help and --version without a display.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
function(korva_add_man_page program name)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --section=1 "--name=${name}" --output=${page}
            $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nfk ${page}
    DEPENDS ${program}
    COMMENT "Making the manual page ${program}.1 from ${program} --help"
    VERBATIM)
  add_custom_target(${program}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
korva_add_man_page(korva-sync "bring a messenger's history folder up to date from another")
korva_add_man_page(korva "the window that brings a messenger's history folder up to date")

# What Debian asks of every package's documentation folder: the copyright and the changelog,
# gzipped as the manual pages are.
set(korva_changelog ${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_command(
  OUTPUT ${korva_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          ${korva_changelog}
  COMMAND ${GZIP} -9nf ${korva_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(korva-changelog ALL DEPENDS ${korva_changelog}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${korva_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korva)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VENDOR "Korva developers")
set(CPACK_PACKAGE_CONTACT "Korva developers <korva@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "bring a messenger's history folder up to date from another copy")
set(CPACK_PACKAGE_DESCRIPTION
    "Korva merges the history files of a source folder into those of a target
folder in time order, dropping the source's duplicates of events the target
already holds, and copies on request the files only the source has. The
source folder is only read, unless Korva is asked to go both ways: then it
is brought up to date from the target too, with backups of its own. It has
a Qt window (korva) and a command line for scripts (korva-sync).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# korva_VERSION_ARCH.deb, with Depends worked out by dpkg-shlibdeps from the libraries the
# programs link (the Qt 6 ones, the C and C++ runtimes).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
