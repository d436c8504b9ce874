# The installation layout (cmake --install, and scripts/install.sh, which adds
# the archives and the settings): one installation folder holding the
# libraries, the host program, and the data and configuration files the
# libraries look up beside themselves; the C interface header in include/.
#
#   <prefix>/libLumtar40.so ... libTavrinIpp*.so
#   <prefix>/tavrin-host
#   <prefix>/quorzel.ini, TestOcrB.bin, Halvorex.ini, IntelIPPDlls.ini
#   <prefix>/*.dat, *.json, *.ini, *.dnn of data/ (less the sources of the archives)
#   <prefix>/include/Lumtar40.h
#
# The libraries find one another, and their data, in the folder they were
# loaded from; nothing needs a run path.
set(TAVRIN_INSTALL_LIBRARIES Lumtar40 Imaging Dravlik Korvane Quorzel Halvorex
    TavrinIppi TavrinIppcc TavrinIppcv TavrinIpps)
install(TARGETS ${TAVRIN_INSTALL_LIBRARIES} LIBRARY DESTINATION .)
install(TARGETS tavrin-host RUNTIME DESTINATION .)
install(FILES
  ${PROJECT_SOURCE_DIR}/src/quorzel/formats/quorzel.ini
  ${PROJECT_SOURCE_DIR}/src/quorzel/formats/TestOcrB.bin
  ${PROJECT_SOURCE_DIR}/src/halvorex/Halvorex.ini
  ${PROJECT_SOURCE_DIR}/src/quorzel/IntelIPPDlls.ini
  DESTINATION .)

# Every data file but the archives' entries, which only go into the
# installation enciphered.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/archives.txt archive_lines REGEX "^[^#]")
set(archive_entries "")
foreach(line ${archive_lines})
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words archive)
  list(APPEND archive_entries ${words})
endforeach()
file(GLOB data_files RELATIVE ${PROJECT_SOURCE_DIR}/data
     ${PROJECT_SOURCE_DIR}/data/*.dat ${PROJECT_SOURCE_DIR}/data/*.json ${PROJECT_SOURCE_DIR}/data/*.ini
     ${PROJECT_SOURCE_DIR}/data/*.dnn)
list(REMOVE_ITEM data_files ${archive_entries})
list(TRANSFORM data_files PREPEND ${PROJECT_SOURCE_DIR}/data/)
install(FILES ${data_files} DESTINATION .)
# The authenticity checks' networks and settings, read as "auth/<name>".
file(GLOB auth_files ${PROJECT_SOURCE_DIR}/data/auth/*.dat ${PROJECT_SOURCE_DIR}/data/auth/*.json
     ${PROJECT_SOURCE_DIR}/data/auth/*.ls)
install(FILES ${auth_files} DESTINATION auth)
