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
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  # Sanitizer runtimes resolve their symbols from the executable.
  if(NOT TAVRIN_FUZZ AND NOT TAVRIN_SANITIZE AND NOT TAVRIN_TSAN)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# tavrin_carry(<library> IN <deliverable>...): the deliverables link <library>.
# Subsystems call it from their own CMake file, so src/CMakeLists.txt only
# lists folders.
function(tavrin_carry lib)
  cmake_parse_arguments(ARG "" "" "IN" ${ARGN})
  foreach(d ${ARG_IN})
    set_property(GLOBAL APPEND PROPERTY TAVRIN_${d}_LINK ${lib})
  endforeach()
endfunction()

# tavrin_entry_points(<deliverable> <sources>...): sources of the deliverable's
# own exported entry points.
function(tavrin_entry_points d)
  foreach(s ${ARGN})
    get_filename_component(abs "${s}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY TAVRIN_${d}_SOURCES "${abs}")
  endforeach()
endfunction()

# Declares every deliverable from what the subsystems asked for.
function(tavrin_declare_deliverables)
  foreach(d ${ARGN})
    get_property(link GLOBAL PROPERTY TAVRIN_${d}_LINK)
    get_property(srcs GLOBAL PROPERTY TAVRIN_${d}_SOURCES)
    tavrin_deliverable(${d} SOURCES ${srcs} LINK ${link})
  endforeach()
endfunction()
