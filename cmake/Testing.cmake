find_package(GTest REQUIRED)

# kestrel_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [PROPERTIES <name value...>])
# One GoogleTest executable; its tests are discovered when ctest runs, so sanitizer builds need no extra step.
# PROPERTIES are further test properties of every discovered test (FIXTURES_REQUIRED, RESOURCE_LOCK, ...).
function(kestrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    KESTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(labels unit ${T_LABELS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  # gtest_discover_tests (CMake 3.25) splits list values such as two labels into separate arguments, so the
  # properties are set by a script of our own that ctest runs once the tests of ${name} are known.
  set(arguments " LABELS [==[${labels}]==] TIMEOUT 300")
  foreach(argument IN LISTS T_PROPERTIES)
    string(APPEND arguments " [==[${argument}]==]")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${script} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${arguments})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
