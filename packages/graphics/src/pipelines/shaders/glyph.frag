#version 450

layout(set = 1, binding = 0) uniform texture2D font_tex;
layout(set = 1, binding = 1) uniform sampler font_sampler;

layout(location = 0) in vec2 v_tex;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
  float alpha = texture(sampler2D(font_tex, font_sampler), v_tex).r;
  if (alpha <= 0.0) discard;
  out_color = vec4(v_color.rgb, v_color.a * alpha);
}
