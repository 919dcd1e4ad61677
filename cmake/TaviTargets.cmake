# Shared helpers for the rooms' targets.

# Every test sees the source folder.
set(TAVI_TEST_ENVIRONMENT "TAVI_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# Our own code builds with every warning as an error; third-party headers come in as system headers.
function(tavi_defaults target)
  # Designated initializers that leave members at their defaults are the point, not a slip.
  # GCC 12 reports false overlaps inside std::string copies (its bug 105329) and false out-of-bounds
  # subscripts behind range checks at -O2 and above; ASan checks the real thing in the tests.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers
                                           $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-array-bounds>)
  if(TAVI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A GoogleTest executable registered with ctest.
#   tavi_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2)
function(tavi_add_test)
  if(NOT TAVI_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;WORKING_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  tavi_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${T_WORKING_DIRECTORY} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${TAVI_TEST_ENVIRONMENT}")
endfunction()

# A fuzz target: a file defining LLVMFuzzerTestOneInput.
# With TAVI_FUZZ (clang) it becomes a libFuzzer binary in bin/; otherwise it is linked with a small
# driver that replays every file of CORPUS, and that replay is a ctest test.
#   tavi_add_fuzzer(NAME name SOURCES f.cpp LIBS libs CORPUS dir)
function(tavi_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  tavi_defaults(${F_NAME})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(TAVI_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(TAVI_TESTS)
      add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} ${F_CORPUS})
      set_tests_properties(${F_NAME}_corpus PROPERTIES ENVIRONMENT "${TAVI_TEST_ENVIRONMENT}")
    endif()
  endif()
endfunction()

# Shared libraries and modules resolve every symbol at link time, except in the clang fuzz build, whose
# sanitizer runtimes live in the program and stay open in what it loads.
function(tavi_no_undefined target)
  if(NOT TAVI_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
