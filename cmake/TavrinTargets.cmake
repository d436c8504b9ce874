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

# The static libraries under <dir>, its subfolders included.
function(_tavrin_static_libraries dir out)
  set(found)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _tavrin_static_libraries("${sub}" sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether <target> reaches OpenCV's core through what it links, directly or
# through the libraries it links.
function(_tavrin_links_opencv target out)
  set(seen)
  set(queue ${target})
  set(result OFF)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "opencv_core")
      set(result ON)
      break()
    endif()
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l ${links})
      # $<LINK_ONLY:x> and the like name the library last.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tavrin_pch_host(<target>): under clang, the target that makes a
# precompiled header compiles through cmake/pch-sum.sh and not through the
# compiler cache, so that its header always names this folder's files and a
# checksum of what it was made from lies beside it for the cache to hash.
function(tavrin_pch_host target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 bash "${PROJECT_SOURCE_DIR}/cmake/pch-sum.sh" "${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# tavrin_precompile_libraries(<dir>): every static library under <dir> reads
# the standard headers most sources include, and OpenCV's core and image
# processing headers where it links OpenCV, from one of two precompiled
# headers built once for the whole tree. Parsing those headers was about a
# fifth of a typical library source's compile time. The headers are named
# in system form only, so the compiler cache can still share the objects
# between clones; a library whose flags the compiler finds at odds with the
# header's (GCC says so with -Winvalid-pch) reads the headers as text.
function(tavrin_precompile_libraries dir)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(std_headers
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <exception> <functional> <limits> <map> <memory> <mutex>
    <set> <stdexcept> <string> <string_view> <utility> <vector>)
  _tavrin_static_libraries("${dir}" libraries)
  # The hosts compile with the tree's own flags and nothing else, so that
  # no library lacks a macro the header was made with.
  set(host_source "${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp")
  add_library(tavrin_pch_std STATIC "${host_source}")
  target_precompile_headers(tavrin_pch_std PRIVATE ${std_headers})
  add_library(tavrin_pch_opencv STATIC "${host_source}")
  target_link_libraries(tavrin_pch_opencv PRIVATE opencv_core opencv_imgproc)
  target_precompile_headers(tavrin_pch_opencv PRIVATE
    ${std_headers} <opencv2/core.hpp> <opencv2/imgproc.hpp>)
  foreach(host tavrin_pch_std tavrin_pch_opencv)
    # Most libraries link the thread library, whose -pthread defines a
    # macro; the header and every library are made with it alike.
    target_compile_options(${host} PRIVATE -pthread)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Without the time of its making in it, the header's binary form is
      # the same on every build, and the objects made with it stay cached.
      target_compile_options(${host} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    tavrin_pch_host(${host})
  endforeach()
  foreach(lib ${libraries})
    _tavrin_links_opencv(${lib} with_opencv)
    if(with_opencv)
      target_precompile_headers(${lib} REUSE_FROM tavrin_pch_opencv)
    else()
      target_precompile_headers(${lib} REUSE_FROM tavrin_pch_std)
    endif()
    target_compile_options(${lib} PRIVATE -pthread)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # The compiler cache reads the precompiled header's use from the
      # preprocessed text.
      target_compile_options(${lib} PRIVATE -fpch-preprocess)
    endif()
  endforeach()
endfunction()
