#version 330 core
// Aperture mask: the picture, widened without blending, is multiplied by a
// small tile of phosphor colours repeated over every output pixel.
#pragma parameter MASK_STRENGTH "Mask strength" 0.7 0.0 1.0 0.05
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
uniform vec2 OutputSize;
uniform sampler2D MASK;
#ifdef PARAMETER_UNIFORM
uniform float MASK_STRENGTH;
#else
#define MASK_STRENGTH 0.7
#endif
void main() {
  vec2 texel = vTexCoord * TextureSize;
  vec3 c = texture(Texture, (floor(texel) + 0.5) / TextureSize).rgb;
  vec2 pixel = floor(vTexCoord * OutputSize);
  // The tile repeats through the texture's wrap mode.
  vec3 m = texture(MASK, (pixel + 0.5) / vec2(textureSize(MASK, 0))).rgb;
  FragColor = vec4(c * mix(vec3(1.0), m, MASK_STRENGTH), 1.0);
}
#endif
