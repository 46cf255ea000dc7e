/* Two steps of BLAKE3's own compression that its public hasher does not
 * offer: many equal-length block runs at once on the widest SIMD unit, and
 * one block compressed under given flags. Built beside the library's C
 * sources, which define them; a build on a system library has neither, and
 * NOLVEX_BLAKE3_PARTS stays undefined. */
#ifndef NOLVEX_BLAKE3_PARTS_H
#define NOLVEX_BLAKE3_PARTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NOLVEX_BLAKE3_CHUNK_START = 1 << 0,
  NOLVEX_BLAKE3_CHUNK_END = 1 << 1,
  NOLVEX_BLAKE3_PARENT = 1 << 2,
  NOLVEX_BLAKE3_ROOT = 1 << 3,
};

/* Hashes `count` runs of `blocks` whole 64-byte blocks, all under the chunk
 * counter `counter` and the unkeyed IV, the first block with `flags_start`
 * and the last with `flags_end`; writes each run's 32-byte chaining value to
 * out + 32 * i. */
void nolvex_blake3_runs(const uint8_t *const *runs, size_t count, size_t blocks, uint64_t counter,
                        uint8_t flags_start, uint8_t flags_end, uint8_t *out);

/* Compresses one block of `block_len` bytes (zero-padded to 64) into `cv`. */
void nolvex_blake3_block(uint32_t cv[8], const uint8_t block[64], uint8_t block_len, uint64_t counter,
                         uint8_t flags);

/* How many inputs nolvex_blake3_runs compresses at once on this machine. */
size_t nolvex_blake3_lanes(void);

/* The unkeyed IV. */
void nolvex_blake3_iv(uint32_t cv[8]);

#ifdef __cplusplus
}
#endif

#endif
