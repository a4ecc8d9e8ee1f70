/*
 * Computes SHA-256 and SHA-1 with libcrypto's one-shot EVP_Digest, both through one helper that
 * zeroes the output on failure.
 */
#include "platform/hash.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

bool evp_digest(const EVP_MD* md, const uint8_t* data, size_t size, uint8_t* out) {
  unsigned int len = 0;
  // An empty block still has a digest; libcrypto wants a valid pointer.
  static const uint8_t kNothing = 0;
  if (EVP_Digest(size ? data : &kNothing, size, out, &len, md, nullptr) == 1) return true;
  // EVP_MD_get_size gives 32 for SHA-256 and 20 for SHA-1, so exactly the digest is cleared.
  memset(out, 0, static_cast<size_t>(EVP_MD_get_size(md)));
  return false;
}

}  // namespace

bool platform_sha256(const uint8_t* data, size_t size, uint8_t out[32]) {
  return evp_digest(EVP_sha256(), data, size, out);
}

bool platform_sha1(const uint8_t* data, size_t size, uint8_t out[20]) {
  return evp_digest(EVP_sha1(), data, size, out);
}
