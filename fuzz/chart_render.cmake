pf_fuzzer(fuzz_chart_render
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_chart_render.cpp
  LIBS pf::charts pf::spectral pf::core pf::vector_testing
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/chart_render
  SECONDS 15)
