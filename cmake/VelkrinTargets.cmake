# Helpers shared by every layer's CMakeLists.

# scripts/lint.sh builds with VELKRIN_WERROR=ON, so a new warning fails the build there.
option(VELKRIN_WERROR "Treat compiler warnings in our own targets as errors" OFF)

# Warnings for our own code only (third-party headers come in as SYSTEM).
# - Designated initialisers that leave fields at their defaults are the house style, not a mistake.
# - Sign conversion stays off: what it reports here is an int index or offset into a std::array or std::vector that
#   is non-negative by construction (184 sites, 158 of them the flex layout's per-axis pairs indexed by an int
#   axis), and a cast at each would bury the narrowing casts that -Wconversion asks for. GCC's -Wconversion leaves
#   it out in C++ anyway; the flag keeps clang (the fuzz build, clang-tidy's diagnostics) to the same set.
function(velkrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion
                                           -Wno-missing-field-initializers $<$<BOOL:${VELKRIN_WERROR}>:-Werror>)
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

# velkrin_test_folder([DIR dir] [NAME name] LIBS lib ... [DEFINES d ...] [INCLUDES dir ...] [DEPENDS target ...]
#                     [LABEL label] [NO_HELPERS])
# A test folder's binaries, by rule, so that a test file joins its folder's binary by being there: <name>_tests from
# the folder's *_test.cpp files and <name>_display_tests from its *_display_test.cpp files (tests that open a window
# or GL context: labelled "display"). Every other .cpp file directly in the folder is a helper compiled into both,
# unless NO_HELPERS says a library of the folder's own holds them. DIR defaults to the current source folder; NAME to
# its path with "tests/" left out and "/" as "_" (client/tests/ui/hud gives client_ui_hud, client/tests gives
# client); LABEL to the layer (the path's first folder).
function(velkrin_test_folder)
  cmake_parse_arguments(F "NO_HELPERS" "DIR;NAME;LABEL" "LIBS;DEFINES;INCLUDES;DEPENDS" ${ARGN})
  if(NOT VELKRIN_BUILD_TESTS)
    return()
  endif()
  if(NOT F_DIR)
    set(F_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${F_DIR})
  if(NOT F_NAME)
    string(REGEX REPLACE "/tests(/|$)" "\\1" F_NAME "${rel}")
    string(REPLACE "/" "_" F_NAME "${F_NAME}")
  endif()
  if(NOT F_LABEL)
    string(REGEX REPLACE "/.*" "" F_LABEL "${rel}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${F_DIR}/*.cpp)
  set(display ${sources})
  list(FILTER display INCLUDE REGEX "_display_test\\.cpp$")
  set(headless ${sources})
  list(FILTER headless INCLUDE REGEX "_test\\.cpp$")
  list(FILTER headless EXCLUDE REGEX "_display_test\\.cpp$")
  set(helpers "")
  if(NOT F_NO_HELPERS)
    set(helpers ${sources})
    list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
  endif()
  set(made "")
  if(headless)
    velkrin_test(NAME ${F_NAME}_tests SOURCES ${headless} ${helpers} LIBS ${F_LIBS} LABELS ${F_LABEL})
    list(APPEND made ${F_NAME}_tests)
  endif()
  if(display)
    velkrin_test(NAME ${F_NAME}_display_tests SOURCES ${display} ${helpers} LIBS ${F_LIBS} DISPLAY)
    list(APPEND made ${F_NAME}_display_tests)
  endif()
  foreach(t IN LISTS made)
    if(F_DEFINES)
      target_compile_definitions(${t} PRIVATE ${F_DEFINES})
    endif()
    if(F_INCLUDES)
      target_include_directories(${t} PRIVATE ${F_INCLUDES})
    endif()
    if(F_DEPENDS)
      add_dependencies(${t} ${F_DEPENDS})
    endif()
  endforeach()
endfunction()

# add_subdirectory() for every child folder of a layer's tests/ folder; a folder that holds tests but no
# CMakeLists.txt (whose one velkrin_test_folder() call names the libraries they link) stops the configure.
function(velkrin_add_test_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  foreach(child IN LISTS children)
    file(GLOB tests ${dir}/${child}/*_test.cpp)
    if(IS_DIRECTORY ${dir}/${child} AND tests AND NOT EXISTS ${dir}/${child}/CMakeLists.txt)
      message(FATAL_ERROR "${dir}/${child} holds tests but no CMakeLists.txt with velkrin_test_folder(LIBS ...)")
    endif()
  endforeach()
  velkrin_add_children(${dir})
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
