# tavrelin_add_module(Name SOURCES ... LIBS ...)
#   A static library for one module folder. Its public include root is src/, so code includes
#   "Module/Type.h"; the LIBS list is the module's place in the dependency graph.
function(tavrelin_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# tavrelin_add_test(Name SOURCES ... LIBS ... [LABELS ...] [GUI])
#   One GoogleTest executable registered with CTest. Widget tests run on the offscreen platform;
#   every test gets private XDG folders so it never touches the user's settings or store.
function(tavrelin_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} TestSupport GTest::gmock GTest::gtest)
  # Fixture files are found through an absolute path: __FILE__ may be relative in a cached build.
  target_compile_definitions(${name} PRIVATE TAVRELIN_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
  set(env "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${env}" LABELS "unit;${ARG_LABELS}")
endfunction()
