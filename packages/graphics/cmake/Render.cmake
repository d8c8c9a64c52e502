include_guard(GLOBAL)
# The render pipelines: tessellation (GLU), the SVG reader (pugixml), glyph
# rasterising (FreeType), PNG encoding (zlib through libpng, libdeflate's
# checksum) and the vector layers they draw.
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(PF_GLU REQUIRED IMPORTED_TARGET glu)
pkg_check_modules(PF_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(PF_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)

target_link_libraries(graphics
  PUBLIC pf::vector
  PRIVATE PkgConfig::PF_GLU PkgConfig::PF_PUGIXML PkgConfig::PF_DEFLATE PNG::PNG
          Freetype::Freetype)

pf_shaders(graphics SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/pipelines/shaders/plot.vert
  ${CMAKE_CURRENT_SOURCE_DIR}/src/pipelines/shaders/plot.frag
  ${CMAKE_CURRENT_SOURCE_DIR}/src/pipelines/shaders/geometry.vert
  ${CMAKE_CURRENT_SOURCE_DIR}/src/pipelines/shaders/geometry.frag
  ${CMAKE_CURRENT_SOURCE_DIR}/src/pipelines/shaders/glyph.vert
  ${CMAKE_CURRENT_SOURCE_DIR}/src/pipelines/shaders/glyph.frag)
