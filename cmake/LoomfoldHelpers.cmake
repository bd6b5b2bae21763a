# Warnings for our own targets only.
function(loomfold_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()

# Every test that a folder registers with add_test() runs with a home of its
# own inside the build tree (HOME and the XDG folders), so that nothing a test
# or a library under it keeps for "the user" (Qt's file dialog history, font
# caches) reaches the real home. A fixture of the folder makes the homes
# afresh once per ctest run. Plain add_test() calls are covered too: the homes
# are handed out once the folder's CMakeLists.txt has been read, for every
# folder that uses one of the helpers below. (Tests found by
# gtest_discover_tests are not: they run no Qt and keep nothing for the user.)
function(_loomfold_give_tests_homes)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(NOT tests)
    return()
  endif()
  set(homes ${CMAKE_CURRENT_BINARY_DIR}/test-homes)
  set(reset "file(REMOVE_RECURSE [[${homes}]])\n")
  file(RELATIVE_PATH where ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "test_homes_${where}" fixture)
  foreach(test IN LISTS tests)
    set(home ${homes}/${test})
    string(APPEND reset "file(MAKE_DIRECTORY [[${home}/.config]] [[${home}/.cache]] [[${home}/.local/share]] [[${home}/.local/state]])\n")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "HOME=set:${home}"
      "XDG_CONFIG_HOME=set:${home}/.config"
      "XDG_CACHE_HOME=set:${home}/.cache"
      "XDG_DATA_HOME=set:${home}/.local/share"
      "XDG_STATE_HOME=set:${home}/.local/state")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${fixture})
  endforeach()
  file(WRITE ${homes}-reset.cmake "${reset}")
  add_test(NAME ${fixture} COMMAND ${CMAKE_COMMAND} -P ${homes}-reset.cmake)
  set_tests_properties(${fixture} PROPERTIES FIXTURES_SETUP ${fixture} LABELS setup)
endfunction()

function(_loomfold_test_homes_for_this_folder)
  get_property(deferred DIRECTORY PROPERTY LOOMFOLD_TEST_HOMES)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY LOOMFOLD_TEST_HOMES TRUE)
    cmake_language(DEFER CALL _loomfold_give_tests_homes)
  endif()
endfunction()

# loomfold_add_gtest(NAME SOURCES... LIBS...): a GoogleTest binary registered with ctest.
function(loomfold_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  loomfold_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  _loomfold_test_homes_for_this_folder()
endfunction()

# loomfold_add_qtest(NAME SOURCES... LIBS... [ARGS...] [ENV...]): a Qt Test binary on the offscreen platform.
# Under LeakSanitizer it leaves out what the libraries below Qt keep until the
# process ends (tests/app/lsan.supp); ENV may name other suppressions.
function(loomfold_add_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ARGS;ENV" ${ARGN})
  if(NOT TARGET ${name})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    loomfold_warnings(${name})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS gui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/lsan.supp;${ARG_ENV}")
  _loomfold_test_homes_for_this_folder()
endfunction()
