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
  tavrin_wrap_static_destructors(${name})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# tavrin_wrap_static_destructors(<shared library>)
# Every static destructor the library registers passes through the wrapper
# of common/threads/ExitStops.cpp, compiled into the library, which keeps the
# exit stops of the library's threads ahead of all of them (see
# common/threads/ExitStops.h).
function(tavrin_wrap_static_destructors name)
  set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/${name}_exit_stops.cpp")
  file(CONFIGURE OUTPUT "${wrapper}" CONTENT
    "#define TAVRIN_EXIT_STOPS_WRAPPER\n#include \"common/threads/ExitStops.cpp\"\n")
  target_sources(${name} PRIVATE ${wrapper})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_options(${name} PRIVATE -Wl,--wrap=__cxa_atexit)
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

# tavrin_unity(<target>...): with TAVRIN_UNITY, each target compiles its C++
# sources in batches: a batch is one source in the build folder that
# includes them, so the headers they share are read once for all of them.
# Call it once the target has all its sources.
#
# The batches are those of cmake/UnityBatches.txt, one a line: the target's
# name, then its sources (relative to the tree's root) in the order the batch
# reads them, which need not be the order the target lists them.
# scripts/unity-check.py --batches writes the file: it puts together no two
# sources that declare a file-local name alike (helpers in an unnamed
# namespace, statics, using-declarations), and no more than eight sources.
# A source missing from the file compiles alone.
#
# What a source declares at file scope is seen by the sources after it in
# its batch. So that this can never change how a later source's names are
# looked up, whatever the file says:
# - a source with a macro definition or a GCC pragma at the start of a line
#   ends its batch;
# - a source starts a new batch unless it has every using-directive (a line
#   that starts "using namespace ") of the sources before it in the batch.
# Sources marked SKIP_UNITY_BUILD_INCLUSION compile alone, as do generated
# sources and those with compile options, definitions or include folders of
# their own; a target whose TAVRIN_UNITY property is OFF has no batches.
#
# CMake's own UNITY_BUILD names the sources by absolute path, which would
# make every clone's objects differ for the compiler cache; these batches
# name them relative to the batch, the same in every clone whose build
# folder lies at the same place in it.
function(tavrin_unity)
  if(NOT TAVRIN_UNITY)
    return()
  endif()
  set(list_file "${PROJECT_SOURCE_DIR}/cmake/UnityBatches.txt")
  set(lines)
  if(EXISTS "${list_file}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
    file(STRINGS "${list_file}" lines REGEX "^[^#]")
  endif()
  set(line_no 0)
  foreach(line IN LISTS lines)
    math(EXPR line_no "${line_no} + 1")
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words target)
    set(_tavrin_line_${line_no} ${words})
    foreach(w IN LISTS words)
      string(MAKE_C_IDENTIFIER "${target}/${w}" key)
      set(_tavrin_batch_${key} ${line_no})
    endforeach()
  endforeach()
  foreach(t ${ARGN})
    get_target_property(src_dir ${t} SOURCE_DIR)
    get_target_property(bin_dir ${t} BINARY_DIR)
    set(batch_dir "${bin_dir}/${t}.unity")
    get_target_property(wanted ${t} TAVRIN_UNITY)
    if(NOT wanted AND NOT wanted STREQUAL "wanted-NOTFOUND")
      file(REMOVE_RECURSE "${batch_dir}")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    set(kept)
    set(listing)
    # The sources that may be batched, in the target's order.
    set(order)
    foreach(s ${srcs})
      set(alone ON)
      if(s MATCHES "\\.(cpp|cc|cxx)$" AND NOT s MATCHES "\\$<")
        set(alone OFF)
        get_filename_component(abs "${s}" ABSOLUTE BASE_DIR "${src_dir}")
        foreach(p SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY SKIP_PRECOMPILE_HEADERS
                  COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                  OBJECT_DEPENDS)
          get_source_file_property(v "${abs}" DIRECTORY "${src_dir}" ${p})
          if(v)
            set(alone ON)
          endif()
        endforeach()
      endif()
      if(alone)
        list(APPEND kept "${s}")
        continue()
      endif()
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
      list(APPEND listing "${rel}")
      string(MAKE_C_IDENTIFIER "${t}/${rel}" key)
      set(_tavrin_abs_${key} "${abs}")
      list(APPEND order "${rel}")
    endforeach()
    # Each batch in the place of its first source in the target's order, its
    # sources in the order of its line; a source of no line alone.
    set(batched)
    set(done)
    foreach(rel IN LISTS order)
      string(MAKE_C_IDENTIFIER "${t}/${rel}" key)
      set(id "${_tavrin_batch_${key}}")
      if(id STREQUAL "")
        list(APPEND batched "" "${_tavrin_abs_${key}}" "")
        continue()
      elseif(id IN_LIST done)
        continue()
      endif()
      list(APPEND done ${id})
      list(APPEND batched "")
      set(leaked)
      foreach(w IN LISTS _tavrin_line_${id})
        string(MAKE_C_IDENTIFIER "${t}/${w}" key)
        set(abs "${_tavrin_abs_${key}}")
        if(abs STREQUAL "")
          # Not one of this target's batchable sources here.
          continue()
        endif()
        # The namespaces that the directives name (a line's ";" splits it).
        file(STRINGS "${abs}" directives REGEX "^using namespace ")
        list(FILTER directives INCLUDE REGEX "^using namespace ")
        list(TRANSFORM directives REPLACE "^using namespace[ \t]*" "")
        list(TRANSFORM directives REPLACE "[ \t]" "")
        file(STRINGS "${abs}" macros LIMIT_COUNT 1 REGEX "^#[ \t]*(define|pragma GCC)[ \t]")
        foreach(d IN LISTS leaked)
          if(NOT d IN_LIST directives)
            list(APPEND batched "")
            set(leaked)
            break()
          endif()
        endforeach()
        list(APPEND batched "${abs}")
        list(APPEND leaked ${directives})
        if(macros)
          list(APPEND batched "")
          set(leaked)
        endif()
      endforeach()
      list(APPEND batched "")
    endforeach()
    # The target's sources that may be batched, in its order, for
    # scripts/unity-check.py.
    list(JOIN listing "\n" listing)
    file(CONFIGURE OUTPUT "${batch_dir}/sources.txt" CONTENT "${listing}\n")
    set(index 0)
    set(count 0)
    set(text "")
    set(batches)
    list(APPEND batched "")
    foreach(abs IN LISTS batched)
      if(abs STREQUAL "")
        if(count EQUAL 1)
          # A batch of one is the source itself.
          list(APPEND batches "${first}")
        elseif(count GREATER 1)
          set(batch "${batch_dir}/batch_${index}.cpp")
          file(CONFIGURE OUTPUT "${batch}" CONTENT "// Written by the build: one batch of ${t}'s sources.\n${text}")
          list(APPEND batches "${batch}")
          math(EXPR index "${index} + 1")
        endif()
        set(count 0)
        set(text "")
      else()
        if(count EQUAL 0)
          set(first "${abs}")
        endif()
        file(RELATIVE_PATH rel "${batch_dir}" "${abs}")
        string(APPEND text "#include \"${rel}\"\n")
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    # Batches of an earlier configuration are not left to mislead.
    file(GLOB old "${batch_dir}/batch_*.cpp")
    foreach(f IN LISTS old)
      if(NOT f IN_LIST batches)
        file(REMOVE "${f}")
      endif()
    endforeach()
    set_property(TARGET ${t} PROPERTY SOURCES ${kept} ${batches})
  endforeach()
endfunction()

# tavrin_unity_libraries(<dir>): every static library under <dir> is a
# unity build (see tavrin_unity).
function(tavrin_unity_libraries dir)
  _tavrin_static_libraries("${dir}" libraries)
  tavrin_unity(${libraries})
endfunction()
