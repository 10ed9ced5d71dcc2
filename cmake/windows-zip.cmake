# The one download for Windows users: build-win32/korva-VERSION-win32.zip, holding both
# programs, stripped of their debugging information, a short text on using them, Korva's
# licence and the notices of the runtime libraries linked into the programs, the texts made
# with the line ends and the byte order mark Windows' own editor needs.
set(korva_zip_name korva-${PROJECT_VERSION}-win32)
set(korva_zip_stage ${CMAKE_BINARY_DIR}/${korva_zip_name})
set(korva_zip_readme ${PROJECT_SOURCE_DIR}/packaging/windows-README.txt)
set(korva_zip_licence ${PROJECT_SOURCE_DIR}/LICENSE)
set(korva_zip_notices ${PROJECT_SOURCE_DIR}/packaging/windows-NOTICES.txt)
set(korva_windows_text -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${korva_zip_name}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${korva_zip_stage} ${korva_zip_name}.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${korva_zip_stage}
  COMMAND ${CMAKE_STRIP} -o ${korva_zip_stage}/korva.exe $<TARGET_FILE:korva>
  COMMAND ${CMAKE_STRIP} -o ${korva_zip_stage}/korva-sync.exe $<TARGET_FILE:korva-sync>
  COMMAND ${CMAKE_COMMAND} -DIN=${korva_zip_readme} -DOUT=${korva_zip_stage}/README.txt
          ${korva_windows_text}
  COMMAND ${CMAKE_COMMAND} -DIN=${korva_zip_licence} -DOUT=${korva_zip_stage}/LICENSE.txt
          ${korva_windows_text}
  COMMAND ${CMAKE_COMMAND} -DIN=${korva_zip_notices} -DOUT=${korva_zip_stage}/NOTICES.txt
          ${korva_windows_text}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${korva_zip_name}.zip --format=zip ${korva_zip_name}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS korva korva-sync ${korva_zip_readme} ${korva_zip_licence} ${korva_zip_notices}
          ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
  COMMENT "Packing ${korva_zip_name}.zip")
add_custom_target(korva_windows_zip DEPENDS ${CMAKE_BINARY_DIR}/${korva_zip_name}.zip)
