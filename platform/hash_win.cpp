/*
 * Computes SHA-256 and SHA-1 with CNG: open the provider, create a hash object, feed the data,
 * finish, then release both handles. Each failure zeroes the output.
 */
#include "platform/hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

namespace {

bool cng_digest(LPCWSTR algorithm, const uint8_t* data, size_t size, uint8_t* out, ULONG out_size) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, 0) == 0 &&
            BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  // The hash call takes 32-bit lengths; feed it in pieces.
  while (ok && size > 0) {
    // Pieces of at most 0x40000000 bytes fit a ULONG; a 3 GiB input takes three calls.
    ULONG chunk = size > 0x40000000u ? 0x40000000u : ULONG(size);
    ok = BCryptHashData(hash, const_cast<PUCHAR>(data), chunk, 0) == 0;
    data += chunk;
    size -= chunk;
  }
  ok = ok && BCryptFinishHash(hash, out, out_size, 0) == 0;
  // Each handle is set only when its creation succeeds, so cleanup is correct whichever step
  // failed.
  if (hash) BCryptDestroyHash(hash);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) memset(out, 0, out_size);
  return ok;
}

}  // namespace

bool platform_sha256(const uint8_t* data, size_t size, uint8_t out[32]) {
  return cng_digest(BCRYPT_SHA256_ALGORITHM, data, size, out, 32);
}

bool platform_sha1(const uint8_t* data, size_t size, uint8_t out[20]) {
  return cng_digest(BCRYPT_SHA1_ALGORITHM, data, size, out, 20);
}
