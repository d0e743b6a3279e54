# tv_add_tests(<target> <sources...> [LIBS <libs...>] [ENV <VAR=value...>])
# One GoogleTest executable per folder, run through CTest. Tests link the support
# library (temporary folders, artifacts, a JUCE message manager) and its main.
function(tv_add_tests target)
  cmake_parse_arguments(TV "" "" "LIBS;ENV" ${ARGN})
  add_executable(${target} ${TV_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${TV_LIBS} tv_testmain GTest::gtest)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  set(props "")
  if(TV_ENV)
    set(props PROPERTIES ENVIRONMENT "${TV_ENV}")
  endif()
  gtest_discover_tests(${target} WORKING_DIRECTORY ${TV_OUTPUT_DIR} DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# Common settings of our own targets: source-root includes, warnings.
function(tv_target target)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# tv_folder_library(<name> [SHARED] [LIBS <libs...>])
# A library of every .cpp below the current folder, except those under tests/ and bench/
# folders. Several engineers can add sources to one folder without editing its CMake file.
function(tv_folder_library name)
  cmake_parse_arguments(TV "SHARED" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/(tests|bench)/")
  if(NOT srcs)
    # Nothing built here yet: a header-only placeholder keeps dependants linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${TV_LIBS})
    return()
  endif()
  if(TV_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  tv_target(${name})
  target_link_libraries(${name} PUBLIC ${TV_LIBS})
endfunction()

# tv_folder_tests(<name> LIBS <libs...>): one test executable of every .cpp under tests/,
# except the fuzz harnesses under tests/fuzz/.
function(tv_folder_tests name)
  cmake_parse_arguments(TV "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  # Fuzz harnesses under tests/fuzz/ have their own main and are built by hand (see each file).
  list(FILTER srcs EXCLUDE REGEX "/tests/fuzz/")
  if(srcs)
    tv_add_tests(${name} ${srcs} LIBS ${TV_LIBS})
  endif()
endfunction()
