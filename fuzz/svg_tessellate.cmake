pf_fuzzer(fuzz_svg_tessellate
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_svg_tessellate.cpp
  LIBS pf::graphics
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/svg_tessellate
  SECONDS 15)
if(TARGET fuzz_svg_tessellate)
  target_include_directories(fuzz_svg_tessellate PRIVATE ${CMAKE_SOURCE_DIR}/packages/graphics/src)
endif()
