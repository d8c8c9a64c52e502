#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Red: the integer texel under the fragment; green: the coverage texture
// sampled at uv; blue: the uniform's value.
layout(set = 0, binding = 0) uniform utexture2D t_levels;
layout(set = 0, binding = 1) uniform texture2D t_coverage;
layout(set = 0, binding = 2) uniform sampler s_coverage;
layout(set = 0, binding = 3) uniform Props { uint blue; };
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
void main() {
  uint level = texelFetch(t_levels, ivec2(gl_FragCoord.xy), 0).r;
  float coverage = texture(sampler2D(t_coverage, s_coverage), uv).r;
  out_color = vec4(float(level) / 255.0, coverage, float(blue) / 255.0, 1.0);
}
