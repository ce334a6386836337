# Helpers shared by every layer's CMakeLists.

# Warnings for our own code only (third-party headers come in as SYSTEM).
function(velkrin_warnings target)
  # Designated initialisers that leave fields at their defaults are the house style, not a mistake.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wno-missing-field-initializers)
endfunction()

# add_subdirectory() for every direct child folder of `dir` holding a CMakeLists.txt, in name order.
function(velkrin_add_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Libraries the tests that draw load first (a colon-separated list; scripts/sanitize.sh sets it): the sanitizer build
# keeps the GL driver loaded there, as a driver unloaded at exit leaves the memory it keeps for the process's life
# looking leaked, in a library with no name left to suppress it by.
set(VELKRIN_DISPLAY_TEST_PRELOAD "" CACHE STRING "LD_PRELOAD of the tests that draw (sanitizer build)")

# velkrin_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [DISPLAY])
# One GoogleTest binary; its cases are discovered when ctest runs. DISPLAY marks tests that open a window or GL
# context: they run under the X server that the test script starts and get the llvmpipe settings.
function(velkrin_test)
  cmake_parse_arguments(T "DISPLAY" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT VELKRIN_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  velkrin_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # GoogleTest discovery flattens property lists into name/value pairs, so a test gets exactly one label: "display"
  # for tests that draw (the test script sets the llvmpipe environment for all), else the first label given.
  set(label "")
  if(T_DISPLAY)
    set(label display)
  elseif(T_LABELS)
    list(GET T_LABELS 0 label)
  endif()
  set(discover ${T_NAME} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(properties "")
  if(label)
    list(APPEND properties LABELS ${label})
  endif()
  if(T_DISPLAY AND VELKRIN_DISPLAY_TEST_PRELOAD)
    list(APPEND properties ENVIRONMENT "LD_PRELOAD=${VELKRIN_DISPLAY_TEST_PRELOAD}")
  endif()
  if(properties)
    gtest_discover_tests(${discover} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${discover})
  endif()
endfunction()

# velkrin_bench(NAME name SOURCES a.cpp ... LIBS lib ...)
function(velkrin_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT VELKRIN_BUILD_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  velkrin_warnings(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
