#version 450

layout(set = 0, binding = 0) uniform Globals {
  mat4 view_proj;
};

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 tex_coords;

layout(location = 0) out vec2 v_tex_coords;

void main() {
  gl_Position = view_proj * vec4(position, 0.0, 1.0);
  v_tex_coords = tex_coords;
}
