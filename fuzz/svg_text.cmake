pf_fuzzer(fuzz_svg_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_svg_text.cpp LIBS pf::vector pf::vector_testing SECONDS 15)
