#version 330 core
// Scanlines: every source line is drawn brightest along its centre and
// darkens towards its top and bottom edges, like the beam of a CRT.
#pragma parameter SCANLINE_DEPTH "Scanline depth" 0.5 0.0 1.0 0.05
#pragma parameter SCANLINE_BOOST "Brightness boost" 1.0 1.0 1.5 0.05
#if defined(VERTEX)
in vec4 VertexCoord;
in vec4 TexCoord;
out vec2 vTexCoord;
uniform mat4 MVPMatrix;
void main() {
  gl_Position = MVPMatrix * VertexCoord;
  vTexCoord = TexCoord.xy;
}
#elif defined(FRAGMENT)
in vec2 vTexCoord;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
#ifdef PARAMETER_UNIFORM
uniform float SCANLINE_DEPTH;
uniform float SCANLINE_BOOST;
#else
#define SCANLINE_DEPTH 0.5
#define SCANLINE_BOOST 1.0
#endif
void main() {
  vec2 texel = vTexCoord * TextureSize;
  vec3 c = texture(Texture, (floor(texel) + 0.5) / TextureSize).rgb;
  float y = fract(texel.y) - 0.5;
  float shade = 1.0 - SCANLINE_DEPTH * 4.0 * y * y;
  FragColor = vec4(min(c * shade * SCANLINE_BOOST, vec3(1.0)), 1.0);
}
#endif
