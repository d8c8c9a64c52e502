pf_fuzzer(fuzz_run_lengths
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_run_lengths.cpp
  LIBS pf::core
  SECONDS 15)
