pf_fuzzer(fuzz_form_query
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_form_query.cpp
  LIBS pf::core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/form_query
  SECONDS 15)
