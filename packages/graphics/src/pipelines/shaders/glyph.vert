#version 450

layout(set = 0, binding = 0) uniform Globals {
  mat4 view_proj;
};

layout(location = 0) in vec3 left_top;
layout(location = 1) in vec2 right_bottom;
layout(location = 2) in vec2 tex_left_top;
layout(location = 3) in vec2 tex_right_bottom;
layout(location = 4) in vec4 color;

layout(location = 0) out vec2 v_tex;
layout(location = 1) out vec4 v_color;

void main() {
  float left = left_top.x, top = left_top.y, right = right_bottom.x, bottom = right_bottom.y;
  vec2 pos = vec2(0.0);
  vec2 tex = vec2(0.0);
  switch (gl_VertexIndex) {
    case 0: pos = vec2(left, top); tex = tex_left_top; break;
    case 1: pos = vec2(right, top); tex = vec2(tex_right_bottom.x, tex_left_top.y); break;
    case 2: pos = vec2(left, bottom); tex = vec2(tex_left_top.x, tex_right_bottom.y); break;
    case 3: pos = vec2(right, bottom); tex = tex_right_bottom; break;
    default: break;
  }
  gl_Position = view_proj * vec4(pos, left_top.z, 1.0);
  v_tex = tex;
  v_color = color;
}
