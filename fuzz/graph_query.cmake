pf_fuzzer(fuzz_graph_query
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_graph_query.cpp
  LIBS pf::core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/graph_query
  SECONDS 15)
