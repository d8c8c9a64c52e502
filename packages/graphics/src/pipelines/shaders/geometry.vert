#version 450

layout(set = 0, binding = 0) uniform Globals {
  mat4 view_proj;
};

struct Primitive {
  uint transform;
  uint color;
  uint pad0;
  uint pad1;
};

layout(std430, set = 1, binding = 0) readonly buffer Primitives {
  Primitive primitives[];
};

// a, b, c, d, e, f and two zeros per path transform.
layout(std430, set = 1, binding = 1) readonly buffer Transforms {
  float transforms[];
};

layout(location = 0) in vec2 position;
layout(location = 1) in uint prim_id;

layout(location = 0) out vec4 v_color;

void main() {
  Primitive prim = primitives[prim_id];
  uint t = prim.transform * 8u;
  float a = transforms[t], b = transforms[t + 1u], c = transforms[t + 2u];
  float d = transforms[t + 3u], e = transforms[t + 4u], f = transforms[t + 5u];
  vec2 p = vec2(a * position.x + c * position.y + e, b * position.x + d * position.y + f);
  gl_Position = view_proj * vec4(p, 0.0, 1.0);
  uint col = prim.color;
  v_color = vec4(float((col >> 24) & 255u), float((col >> 16) & 255u), float((col >> 8) & 255u),
                 float(col & 255u)) / 255.0;
}
