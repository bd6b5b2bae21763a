# Debian's hardening flags, as dpkg-buildflags gives them with
# hardening=+all: a stack protector, format-string checks, fortified libc
# calls (_FORTIFY_SOURCE=2), and a read-only relocation table resolved at
# start (-z relro, -z now). The program is position-independent already:
# Debian's compilers make PIE by default.
#
# They apply to every target, so that the static libraries the tests link
# are the ones the program is built from. _FORTIFY_SOURCE needs an optimised
# build and is left out where none is made (Debian's dpkg-buildflags gives it
# with -O2), and under the sanitizers, which do not see into the fortified
# calls and would miss the faults that they look for there.
#
# Sets LOOMFOLD_FORTIFIED to whether the build carries _FORTIFY_SOURCE.

option(LOOMFOLD_HARDENING "Build with Debian's hardening flags" ON)

set(LOOMFOLD_FORTIFIED OFF)
if(NOT LOOMFOLD_HARDENING)
  return()
endif()

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(LINKER:-z,relro LINKER:-z,now)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _loomfold_build_type)
set(_loomfold_all_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
if(_loomfold_all_flags MATCHES "-fsanitize=")
  message(STATUS "Hardening: no _FORTIFY_SOURCE under the sanitizers")
elseif(NOT _loomfold_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
  message(STATUS "Hardening: no _FORTIFY_SOURCE in an unoptimised build")
elseif(_loomfold_all_flags MATCHES "_FORTIFY_SOURCE")
  # Whoever set it chose the level.
  set(LOOMFOLD_FORTIFIED ON)
else()
  add_compile_definitions(_FORTIFY_SOURCE=2)
  set(LOOMFOLD_FORTIFIED ON)
endif()
