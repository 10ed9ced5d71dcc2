# korva_add_windows_resources(TARGET DESCRIPTION): gives a Windows program its icon, its
# application manifest and its version information (the project's version), as resources
# compiled from src/platform/windows/resources.
function(korva_add_windows_resources target description)
  set(KORVA_PROGRAM ${target})
  set(KORVA_DESCRIPTION "${description}")
  set(KORVA_ICON ${PROJECT_SOURCE_DIR}/data/icons/korva.ico)
  set(resources ${PROJECT_SOURCE_DIR}/src/platform/windows/resources)
  set(KORVA_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${resources}/korva.manifest.in ${KORVA_MANIFEST} @ONLY)
  configure_file(${resources}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY
               OBJECT_DEPENDS ${KORVA_ICON} ${KORVA_MANIFEST})
endfunction()
