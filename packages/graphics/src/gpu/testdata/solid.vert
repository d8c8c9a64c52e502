#version 450
// A triangle list in pixels, coloured per vertex.
layout(set = 0, binding = 0) uniform Globals { mat4 view_proj; };
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 v_color;
void main() {
  v_color = color;
  gl_Position = view_proj * vec4(position, 0.0, 1.0);
}
