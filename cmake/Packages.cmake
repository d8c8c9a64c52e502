# pf_package(<name> [DEPS <targets>...] [SYSTEM_DEPS <targets>...])
#
# Declares the library of packages/<name>: every .cpp under src/ except the
# tests (*_test.cpp) and fuzz entries (*_fuzz.cpp). Public headers live under
# include/<name>/ and are the only headers another package may include.
# When tests are on, every src/**/*_test.cpp goes into one <name>_tests binary
# registered with CTest.
function(pf_package name)
  cmake_parse_arguments(PF "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name}
      PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${PF_DEPS} PRIVATE ${PF_PRIVATE_DEPS})
  else()
    # Header-only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${PF_DEPS})
  endif()
  add_library(pf::${name} ALIAS ${name})

  if(PLOTFORGE_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*_test.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${name}_tests PRIVATE ${name} ${PF_PRIVATE_DEPS} ${PF_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      add_dependencies(unit_tests ${name}_tests)
      # Test names start with the package ("graphics.CanvasTest.X"), so a run can
      # pick or leave out a package with -R / -E.
      gtest_discover_tests(${name}_tests
        TEST_PREFIX "${name}."
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES LABELS unit
        DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()

# pf_fuzzer(<name> SOURCES <files>... LIBS <targets>... [CORPUS <dir>] [SECONDS <n>])
#
# A libFuzzer entry (built only with PLOTFORGE_FUZZ and clang) and a short
# smoke run of it under CTest with the label "fuzz".
function(pf_fuzzer name)
  cmake_parse_arguments(PF "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT PLOTFORGE_FUZZ)
    return()
  endif()
  if(NOT PF_SECONDS)
    set(PF_SECONDS 20)
  endif()
  add_executable(${name} ${PF_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${PF_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  set(seed_args)
  if(PF_CORPUS)
    set(seed_args ${PF_CORPUS})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            $<TARGET_FILE:${name}> -max_total_time=${PF_SECONDS} -rss_limit_mb=2048
            -timeout=10 -print_final_stats=1 ${work} ${seed_args})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz")
  file(MAKE_DIRECTORY ${work})
endfunction()
