#version 450
#extension GL_EXT_samplerless_texture_functions : require

const uint UNIVARIATE = 0u;
const uint DOT_PLOT = 1u;
const uint HISTOGRAM_2D = 2u;
const uint CONTOUR = 3u;

layout(set = 1, binding = 0) uniform utexture2D t_histogram;
layout(set = 1, binding = 1) uniform utexture2D t_color_table;
layout(set = 1, binding = 2) uniform PlotProperties {
  uint ty;
  uint contour_levels;
  uint scale_by;
  uint padding;
  uvec2 physical_dimensions;
} props;

layout(location = 0) in vec2 v_tex_coords;
layout(location = 1) flat in uint v_ty;  // props.ty, see plot.vert
layout(location = 0) out vec4 out_color;

// Table entries hold red in the most significant byte, alpha in the least.
vec4 to_vec(uint c) {
  return vec4(float((c >> 24) & 255u), float((c >> 16) & 255u), float((c >> 8) & 255u),
              float(c & 255u)) / 255.0;
}

// Coordinates at the far edge (u or v of 1, or one pixel beyond it for the
// contour neighbours) would index one past the last texel: keep them inside.
ivec2 texel(vec2 uv, vec2 size) {
  ivec2 last = ivec2(size) - 1;
  return clamp(ivec2(floor(uv * size)), ivec2(0), last);
}

uint level_at(vec2 uv, vec2 size) {
  return texelFetch(t_histogram, texel(uv, size), 0).r;
}

vec4 table(uint index) {
  int last = textureSize(t_color_table, 0).x - 1;
  return to_vec(texelFetch(t_color_table, ivec2(min(int(index), last), 0), 0).r);
}

void main() {
  vec2 size = vec2(textureSize(t_histogram, 0));
  vec2 uv = v_tex_coords;
  if (v_ty == UNIVARIATE) {
    float y = 1.0 - uv.y;
    uint count = level_at(vec2(uv.x, 0.0), vec2(size.x, 1.0));
    if (y > float(count) / float(props.scale_by)) discard;
    out_color = table(0u);
  } else if (v_ty == DOT_PLOT) {
    // Two-parameter textures are square; both coordinates scale by the width.
    if (level_at(uv, vec2(size.x)) == 0u) discard;
    out_color = table(0u);
  } else if (v_ty == HISTOGRAM_2D) {
    uint level = level_at(uv, vec2(size.x));
    if (level == 0u) discard;
    out_color = table(level);
  } else if (v_ty == CONTOUR) {
    vec2 p = vec2(1.0) / vec2(props.physical_dimensions);
    uint centre = level_at(uv, size);
    uint below = level_at(vec2(uv.x, uv.y + p.y), size);
    uint right = level_at(vec2(uv.x + p.x, uv.y), size);
    if (centre == below && centre == right) discard;
    out_color = table(0u);
  } else {
    out_color = vec4(0.0);
  }
}
