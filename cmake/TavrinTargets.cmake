# Helpers shared by the subsystem CMake files.

# tavrin_subsystem(<target> SOURCES ... [DEPS ...])
# One static, position-independent library per subsystem; the deliverables
# link the ones they carry.
function(tavrin_subsystem target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# tavrin_deliverable(<name> [SOURCES ...] LINK ...)
# A shared library lib<name>.so; only symbols marked TAVRIN_EXPORT are visible.
# Symbols of the static subsystem libraries stay out of the dynamic table.
function(tavrin_deliverable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  set(srcs ${ARG_SOURCES})
  if(NOT srcs)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    if(NOT EXISTS "${stub}")
      file(WRITE "${stub}" "// ${name} has no entry points of its own yet.\n")
    endif()
    set(srcs "${stub}")
  endif()
  # The library's file version, readable without loading it (see
  # common/files/FileVersionNote.h).
  set(version_src "${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp")
  file(CONFIGURE OUTPUT "${version_src}" CONTENT
    "#include \"common/files/FileVersionNote.h\"\nTAVRIN_FILE_VERSION_NOTE(${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, 0);\n")
  add_library(${name} SHARED ${srcs} ${version_src})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
