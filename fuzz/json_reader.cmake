pf_fuzzer(fuzz_json_reader
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_json_reader.cpp
  LIBS pf::core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/json_reader
  SECONDS 15)
