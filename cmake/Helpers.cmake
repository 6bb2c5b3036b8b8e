# Each source folder is one static library of its .cpp files; adding a file to a
# folder needs no CMake edit.
function(pt_folder_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
endfunction()

if(NOT TARGET handover_tests)
  add_custom_target(handover_tests)
endif()

function(_pt_test_exe exe srcs libs)
  add_executable(${exe} ${srcs} ${PROJECT_SOURCE_DIR}/tests/support/KvTestEnvironment.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/KvSanitizerOptions.cpp)
  target_link_libraries(${exe} PRIVATE ${libs} GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# One test executable per tests/ sub-folder: tests/<dir>/**/*_test.cpp. Files named
# *_handover_test.cpp (threads meeting through the hand-over flags) go into a
# second executable labelled "handover", which CI also runs under TSan.
function(pt_test_folder dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  file(GLOB_RECURSE ho CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_handover_test.cpp)
  # A sub-folder with its own executable (named in PT_TEST_EXCLUDE) stays out.
  if(PT_TEST_EXCLUDE)
    list(FILTER all EXCLUDE REGEX "${PT_TEST_EXCLUDE}")
    list(FILTER ho EXCLUDE REGEX "${PT_TEST_EXCLUDE}")
  endif()
  set(plain ${all})
  if(ho)
    list(REMOVE_ITEM plain ${ho})
  endif()
  string(REPLACE "/" "_" base "${dir}")
  # Two properties of one value each: a ";" list does not survive test discovery.
  set(env ENVIRONMENT "PT_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    ENVIRONMENT_MODIFICATION "PT_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
  if(plain)
    _pt_test_exe(test_${base} "${plain}" "${ARGN}")
    gtest_discover_tests(test_${base} DISCOVERY_TIMEOUT 60 PROPERTIES ${env})
  endif()
  if(ho)
    _pt_test_exe(handover_${base} "${ho}" "${ARGN}")
    gtest_discover_tests(handover_${base} DISCOVERY_TIMEOUT 60
      PROPERTIES ${env} LABELS handover)
    add_dependencies(handover_tests handover_${base})
  endif()
endfunction()

# Fails the configure step when a source below dir includes one of the folders in
# the regex alternation `above`: layers may only include what lies beneath them.
function(pt_forbid_includes dir above)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} up REGEX "^#include \"(${above})/")
    if(up)
      message(FATAL_ERROR "${f} includes a layer above it: ${up}")
    endif()
  endforeach()
endfunction()
