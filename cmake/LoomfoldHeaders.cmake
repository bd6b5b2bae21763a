# What of a library the others may include. The source root is on no
# library's include path: each library exports only its public headers, and
# keeps the rest of its folder to itself, so that the compiler refuses an
# include of another library's insides, or of a library that the target does
# not link.
#
# A library's public headers are the headers at the top of its folder that its
# target lists among its sources (for an INTERFACE library, its INTERFACE
# sources). They are staged as symbolic links in a tree of the target's own,
# which is the one include directory that the target exports:
#
#   <build>/include/<target>/<folder>/<name>.h  ->  <folder>/<name>.h
#
# Its internal/ folder, where it has one, is its private include directory,
# included as "<folder>/internal/<name>.h" by its own sources only:
#
#   <build>/internal/<folder>/<folder>/internal  ->  <folder>/internal
#
# A new library does the same as the others, after its add_library():
#
#   add_library(loomfold_output STATIC writer.h writer.cpp internal/queue.h internal/queue.cpp)
#   loomfold_library_headers(loomfold_output)
#
# A test, benchmark or fuzzer that needs a library's insides (the fakes of the
# syscall seam, a piece of the read-ahead) says so, once, in its CMakeLists:
#
#   loomfold_test_peer(<target> <library target> [<internal header>...])
#
# which gives it the library's internal/ folder, or only the headers named.
# Tests and benchmarks include their own helpers as "tests/..." and
# "bench/..." through loomfold_harness_includes().

# Stages target's public headers and gives it its include directories.
function(loomfold_library_headers target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(sources ${target} INTERFACE_SOURCES)
    set(scope INTERFACE)
  else()
    get_target_property(sources ${target} SOURCES)
    set(scope PUBLIC)
  endif()
  get_target_property(folder_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder_dir})

  # Staged afresh at each configure, so that a header taken off the list, or
  # moved into internal/, is no longer found.
  set(staged ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${staged})
  file(MAKE_DIRECTORY ${staged}/${folder})
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.h$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder_dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(GET path PARENT_PATH parent)
    # internal/ headers, and headers generated in the build tree, are not staged.
    if(NOT parent STREQUAL folder_dir)
      continue()
    endif()
    cmake_path(GET path FILENAME name)
    file(CREATE_LINK ${path} ${staged}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${staged})
  set_property(TARGET ${target} PROPERTY LOOMFOLD_FOLDER ${folder})

  if(NOT scope STREQUAL "INTERFACE" AND IS_DIRECTORY ${folder_dir}/internal)
    set(private ${CMAKE_BINARY_DIR}/internal/${folder})
    file(MAKE_DIRECTORY ${private}/${folder})
    file(CREATE_LINK ${folder_dir}/internal ${private}/${folder}/internal SYMBOLIC)
    target_include_directories(${target} PRIVATE ${private})
    set_property(TARGET ${target} PROPERTY LOOMFOLD_INTERNAL_INCLUDE_DIR ${private})
  endif()
endfunction()

# Gives target the internal headers of library: all of its internal/ folder,
# or only the headers named (relative to internal/).
function(loomfold_test_peer target library)
  get_target_property(private ${library} LOOMFOLD_INTERNAL_INCLUDE_DIR)
  if(NOT private)
    message(FATAL_ERROR "loomfold_test_peer(${target} ${library}): ${library} has no internal/ folder")
  endif()
  if(NOT ARGN)
    target_include_directories(${target} PRIVATE ${private})
    return()
  endif()
  get_target_property(folder ${library} LOOMFOLD_FOLDER)
  set(some ${CMAKE_BINARY_DIR}/internal-of/${target}/${folder})
  file(REMOVE_RECURSE ${some})
  file(MAKE_DIRECTORY ${some}/${folder}/internal)
  foreach(header IN LISTS ARGN)
    set(path ${PROJECT_SOURCE_DIR}/${folder}/internal/${header})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "loomfold_test_peer(${target} ${library}): no ${folder}/internal/${header}")
    endif()
    file(CREATE_LINK ${path} ${some}/${folder}/internal/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${some})
endfunction()

# The targets of the calling folder and those below it include the tests' and
# the benchmarks' own helpers as "tests/..." and "bench/...", and nothing
# else of the source tree.
function(loomfold_harness_includes)
  set(harness ${CMAKE_BINARY_DIR}/include/harness)
  file(MAKE_DIRECTORY ${harness})
  foreach(folder tests bench)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${harness}/${folder} SYMBOLIC)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY INCLUDE_DIRECTORIES ${harness})
endfunction()
