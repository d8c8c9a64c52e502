#version 450

layout(set = 0, binding = 0) uniform Globals {
  mat4 view_proj;
};

// Only `ty` is read here; see v_ty.
layout(set = 1, binding = 2) uniform PlotProperties {
  uint ty;
} props;

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 tex_coords;

layout(location = 0) out vec2 v_tex_coords;
// The fragment stage branches on the plot type through this varying, not on
// the uniform: lavapipe specialises a fragment shader for the uniform values
// that alone decide a branch, compiling a new copy at every bind of a new
// properties buffer (one per plot pass) and never freeing it.
layout(location = 1) flat out uint v_ty;

void main() {
  gl_Position = view_proj * vec4(position, 0.0, 1.0);
  v_tex_coords = tex_coords;
  v_ty = props.ty;
}
