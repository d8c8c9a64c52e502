#version 450

// left, top, right, bottom of the layer in canvas pixels.
layout(set = 1, binding = 2) uniform ClipSpace {
  vec4 clip;
};

layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
  vec2 p = gl_FragCoord.xy;
  if (p.x < clip.x || p.x > clip.z || p.y > clip.w || p.y < clip.y) discard;
  out_color = v_color;
}
