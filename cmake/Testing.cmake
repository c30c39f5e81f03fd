find_package(GTest REQUIRED)

# kestrel_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [PROPERTIES <name value...>])
# One GoogleTest executable; its tests are discovered when ctest runs, so sanitizer builds need no extra step.
# PROPERTIES are further test properties of every discovered test (FIXTURES_REQUIRED, RESOURCE_LOCK, ...).
function(kestrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KESTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(labels unit ${T_LABELS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300 ${T_PROPERTIES})
endfunction()
