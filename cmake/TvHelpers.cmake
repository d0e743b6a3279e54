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
