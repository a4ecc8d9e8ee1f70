// Feeds arbitrary bytes to the lookup-texture decoder: it must refuse or
// return a picture within the size limit whose RGBA buffer matches its size.
#include <cstdio>
#include <cstdlib>

#include "host/video/shader_preset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ShaderImage img;
  if (!shader_image_decode(data, size, &img)) {
    if (img.width || img.height || !img.rgba.empty()) {
      fprintf(stderr, "FUZZ: a refused image left pixels behind\n");
      abort();
    }
    return 0;
  }
  bool sane = img.width > 0 && img.height > 0 && img.width <= kShaderImageMaxSide &&
              img.height <= kShaderImageMaxSide && long(img.width) * long(img.height) <= kShaderImageMaxPixels && img.channels >= 1 && img.channels <= 4 &&
              img.rgba.size() == size_t(img.width) * size_t(img.height) * 4;
  if (!sane) {
    fprintf(stderr, "FUZZ: decoded %dx%d with %d channels into %zu bytes\n", img.width, img.height, img.channels,
            img.rgba.size());
    abort();
  }
  // Touch every byte so a short buffer shows under the sanitizers.
  unsigned sum = 0;
  for (uint8_t b : img.rgba) sum += b;
  if (sum > img.rgba.size() * 255) abort();
  return 0;
}
