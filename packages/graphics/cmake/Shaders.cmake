# pf_shaders(<target> SOURCES <files>... [TARGET_ENV <env>])
#
# Compiles each GLSL file to SPIR-V with glslc at build time and embeds the
# words in <target>. The stage comes from the extension (.vert, .frag, .comp).
# For a source `pipelines/plot.frag` the code is reached through
#
#   #include <shaders/plot_frag.hpp>
#   std::span<const std::uint32_t> words = plotforge::graphics::shaders::plot_frag();
#
# (file name with every '.' and '-' turned into '_'). Shaders may #include files
# beside them; glslc's dependency file makes edits to those rebuild too.
find_program(PF_GLSLC glslc REQUIRED)

function(pf_shaders target)
  cmake_parse_arguments(PF "" "TARGET_ENV" "SOURCES" ${ARGN})
  if(NOT PF_TARGET_ENV)
    set(PF_TARGET_ENV vulkan1.3)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/pf_shaders/${target})
  file(MAKE_DIRECTORY ${out_dir}/shaders)
  foreach(src IN LISTS PF_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(file ${src} NAME)
    string(REGEX REPLACE "[.-]" "_" name ${file})
    set(inc ${out_dir}/${name}.spv.inc)
    set(hpp ${out_dir}/shaders/${name}.hpp)
    set(cpp ${out_dir}/${name}.cpp)
    add_custom_command(
      OUTPUT ${inc}
      COMMAND ${PF_GLSLC} --target-env=${PF_TARGET_ENV} -O -Werror -mfmt=num
              -MD -MF ${inc}.d -o ${inc} ${abs}
      DEPENDS ${abs}
      DEPFILE ${inc}.d
      COMMENT "glslc ${file}"
      VERBATIM)
    file(CONFIGURE OUTPUT ${hpp} CONTENT
"// Generated from ${file} by pf_shaders; do not edit.
#pragma once

#include <cstdint>
#include <span>

namespace plotforge::graphics::shaders {
std::span<const std::uint32_t> ${name}();
}
")
    file(CONFIGURE OUTPUT ${cpp} CONTENT
"// Generated from ${file} by pf_shaders; do not edit.
#include \"shaders/${name}.hpp\"

namespace plotforge::graphics::shaders {
namespace {
constexpr std::uint32_t kWords[] = {
#include \"${name}.spv.inc\"
};
}  // namespace
std::span<const std::uint32_t> ${name}() { return kWords; }
}  // namespace plotforge::graphics::shaders
")
    set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS ${inc})
    target_sources(${target} PRIVATE ${cpp})
  endforeach()
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
