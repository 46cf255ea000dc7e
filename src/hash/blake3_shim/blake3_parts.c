/*
 * Thin C wrappers that pass the header's calls to the BLAKE3 library's internal many-inputs
 * hashing, single-block compression, SIMD degree and IV. The closing assertion keeps the header's
 * flag numbers equal to the library's.
 */
#include "blake3_parts.h"

#include <string.h>

#include "blake3_impl.h"

void nolvex_blake3_runs(const uint8_t *const *runs, size_t count, size_t blocks, uint64_t counter,
                        uint8_t flags_start, uint8_t flags_end, uint8_t *out) {
  /* Passing false leaves the counter unincremented, so every run hashes under the same chunk
     counter. */
  blake3_hash_many(runs, count, blocks, IV, counter, false, 0, flags_start, flags_end, out);
}

void nolvex_blake3_block(uint32_t cv[8], const uint8_t block[64], uint8_t block_len, uint64_t counter,
                         uint8_t flags) {
  blake3_compress_in_place(cv, block, block_len, counter, flags);
}

size_t nolvex_blake3_lanes(void) { return blake3_simd_degree(); }

void nolvex_blake3_iv(uint32_t cv[8]) { memcpy(cv, IV, sizeof IV); }

_Static_assert(NOLVEX_BLAKE3_CHUNK_START == CHUNK_START && NOLVEX_BLAKE3_CHUNK_END == CHUNK_END &&
                   NOLVEX_BLAKE3_PARENT == PARENT && NOLVEX_BLAKE3_ROOT == ROOT,
               "flag values as the library defines them");
