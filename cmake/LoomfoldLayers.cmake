# The layer rule, checked on the sources' #include "..." lines: each library
# folder includes its own headers and those of the layers below it, never a
# header of a layer above or beside it, and never another library's private
# headers (a name ending in _p.h, or anything under an internal/ folder); a
# library's public header (one at the top of its folder) never includes its
# own internal ones, which its users could not compile. The build enforces
# the same with the include paths (cmake/LoomfoldHeaders.cmake); this check
# names the file and the include at configure time.
#
#   include(LoomfoldLayers)
#   loomfold_check_layers(<source root>)    # FATAL_ERROR naming every broken rule
#   loomfold_layer_sources(<source root> <out var>)   # the files it reads
#
# As a script, for a tree of one's own (the tests run it on small fixtures):
#   cmake -DLOOMFOLD_LAYERS_ROOT=<source root> -P cmake/LoomfoldLayers.cmake

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# The library folders, and of ours what each may include besides itself:
# a folder ("platform") for all of its headers, or one header ("platform/unicode.h").
set(LOOMFOLD_LAYERS platform merge output shell skin widgets app)
set(LOOMFOLD_LAYER_USES_platform "")
set(LOOMFOLD_LAYER_USES_merge platform)
set(LOOMFOLD_LAYER_USES_output platform merge)
set(LOOMFOLD_LAYER_USES_shell platform output)
set(LOOMFOLD_LAYER_USES_skin "")
# The widget kit shares only the header-only pieces of the platform.
set(LOOMFOLD_LAYER_USES_widgets platform/unicode.h platform/cpu_level.h)
set(LOOMFOLD_LAYER_USES_app platform merge output shell skin widgets)

# Includes let through in spite of the rule, each "<source>|<header>", until
# the source no longer needs it. None today.
set(LOOMFOLD_LAYER_EXCEPTIONS "")

# Sets out_var to why source (relative to the root), in folder layer, may not
# include header, or to "" when it may.
function(_loomfold_layer_breach layer source header out_var)
  set(${out_var} "" PARENT_SCOPE)
  if("${source}|${header}" IN_LIST LOOMFOLD_LAYER_EXCEPTIONS)
    return()
  endif()
  string(REGEX MATCH "^[^/]+" used "${header}")
  if(used STREQUAL layer AND source MATCHES "^${layer}/[^/]+\\.h$"
     AND header MATCHES "^${layer}/internal/")
    set(${out_var} "an internal header of ${layer}/, which its public headers may not include" PARENT_SCOPE)
    return()
  endif()
  if(NOT used IN_LIST LOOMFOLD_LAYERS OR used STREQUAL layer)
    return()
  endif()
  if(header MATCHES "(^|/)internal/" OR header MATCHES "_p\\.h$")
    set(${out_var} "a private header of ${used}/" PARENT_SCOPE)
    return()
  endif()
  set(allowed ${LOOMFOLD_LAYER_USES_${layer}})
  if(used IN_LIST allowed OR header IN_LIST allowed)
    return()
  endif()
  set(${out_var} "a header of ${used}/, which ${layer}/ may not use" PARENT_SCOPE)
endfunction()

# The sources of layer under root, relative to root, in order.
function(_loomfold_sources_of root layer out_var)
  set(sources "")
  if(IS_DIRECTORY "${root}/${layer}")
    file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${root}"
      "${root}/${layer}/*.h" "${root}/${layer}/*.cpp")
    list(SORT sources)
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

function(loomfold_layer_sources root out_var)
  set(all "")
  foreach(layer IN LISTS LOOMFOLD_LAYERS)
    _loomfold_sources_of("${root}" ${layer} sources)
    list(TRANSFORM sources PREPEND "${root}/")
    list(APPEND all ${sources})
  endforeach()
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()

function(loomfold_check_layers root)
  set(breaches "")
  foreach(layer IN LISTS LOOMFOLD_LAYERS)
    _loomfold_sources_of("${root}" ${layer} sources)
    foreach(source IN LISTS sources)
      file(STRINGS "${root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
        _loomfold_layer_breach(${layer} "${source}" "${header}" why)
        if(why)
          string(APPEND breaches "\n  ${source} includes \"${header}\": ${why}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(breaches)
    message(FATAL_ERROR "Loomfold's layers are broken:${breaches}")
  endif()
endfunction()

cmake_policy(POP)

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED LOOMFOLD_LAYERS_ROOT)
    message(FATAL_ERROR "Give the source root: cmake -DLOOMFOLD_LAYERS_ROOT=<dir> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  loomfold_check_layers("${LOOMFOLD_LAYERS_ROOT}")
endif()
