#version 330 core
// Sharp bilinear: each source pixel is widened by the largest whole factor
// that fits the output, and only the seams between source pixels are
// blended, so edges stay crisp without the uneven widths of plain nearest.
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
uniform vec2 InputSize;
uniform vec2 TextureSize;
uniform vec2 OutputSize;
void main() {
  vec2 texel = vTexCoord * TextureSize;
  vec2 scale = max(floor(OutputSize / InputSize), vec2(1.0));
  vec2 region = 0.5 - 0.5 / scale;
  vec2 dist = fract(texel) - 0.5;
  vec2 f = (dist - clamp(dist, -region, region)) * scale + 0.5;
  FragColor = vec4(texture(Texture, (floor(texel) + f) / TextureSize).rgb, 1.0);
}
#endif
