// The CCR store: the in-process table of full texts that the JSON crusher
// moved out of its output, filed under short content hashes that the output's
// markers and pagers name. Writers only put; the one removal is eviction of
// the oldest entries when a write would pass the store's bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace nolvex::ccr {

inline constexpr std::size_t kDefaultMaxEntries = 1000;
// The texts held in all, in bytes: a process that crushes many large inputs
// keeps at most this much of them.
inline constexpr std::size_t kDefaultMaxBytes = std::size_t{64} << 20;
// Kept for completeness of the store's settings; entries never expire.
inline constexpr std::uint64_t kTtlSeconds = 1800;

// Entry kinds: an ordinary put, and the full array behind a preview.
inline constexpr std::uint8_t kKindDefault = 0;
inline constexpr std::uint8_t kKindPreview = 1;

struct CcrEntry {
  std::string content;
  std::uint64_t created_ns = 0;  // monotonic instant of the last write
  std::uint8_t kind = kKindDefault;
};

class CcrStore {
 public:
  // Monotonic nanoseconds. Injectable so tests can order writes exactly.
  using Clock = std::function<std::uint64_t()>;

  static std::uint64_t monotonic_now_ns();

  explicit CcrStore(std::size_t max_entries = kDefaultMaxEntries, Clock clock = monotonic_now_ns,
                    std::size_t max_bytes = kDefaultMaxBytes);

  CcrStore(const CcrStore&) = delete;
  CcrStore& operator=(const CcrStore&) = delete;

  // Stores a copy of `content` under `key`. A key already present is rewritten
  // in place (and becomes the newest); then, while the store holds more than
  // its entries or its bytes allow, the entries written longest ago are
  // evicted (never the one just written). A text larger than the byte bound
  // is not stored at all. Never fails short of running out of memory, and
  // then leaves the store as it was.
  void put(std::string_view key, std::string_view content, std::uint8_t kind);
  void put_default(std::string_view key, std::string_view content) {
    put(key, content, kKindDefault);
  }

  std::size_t max_entries() const { return max_entries_; }
  std::size_t max_bytes() const { return max_bytes_; }

  // Test-only readers: no function of the module reads the store back.
  std::size_t size_for_test() const;
  std::size_t bytes_for_test() const;
  std::optional<CcrEntry> get_for_test(std::string_view key) const;

 private:
  // Age order: the instant of the last write, then a write counter so that
  // writes within one clock tick still leave in the order they came.
  using Age = std::pair<std::uint64_t, std::uint64_t>;
  struct Slot {
    CcrEntry entry;
    Age age;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Evicts the oldest entries but `fresh` while a bound is passed.
  void evict_beyond_bounds(const std::string* fresh);

  std::size_t max_entries_;
  std::size_t max_bytes_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Slot, KeyHash, std::equal_to<>> entries_;
  // Points at the keys of `entries_`, whose nodes never move.
  std::map<Age, const std::string*> by_age_;
  std::uint64_t writes_ = 0;
  std::size_t bytes_ = 0;  // of the contents held
};

}  // namespace nolvex::ccr
