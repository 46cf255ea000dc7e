// The CCR store: the in-process table of full texts that the JSON crusher
// moved out of its output, filed under short content hashes that the output's
// markers and pagers name. Writers only put; the one removal is eviction of
// the oldest entries when a write would pass the store's bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nolvex::ccr {

inline constexpr std::size_t kDefaultMaxEntries = 1000;
// The texts held in all, in bytes: a process that crushes many large inputs
// keeps at most this much of them.
inline constexpr std::size_t kDefaultMaxBytes = std::size_t{64} << 20;

// Entry kinds: an ordinary put, and the full array behind a preview.
inline constexpr std::uint8_t kKindDefault = 0;
inline constexpr std::uint8_t kKindPreview = 1;

struct CcrEntry {
  std::string content;
  std::uint64_t created_ns = 0;  // monotonic instant of the last write
  std::uint8_t kind = kKindDefault;
};

// One write of a batch: what CcrStore::put takes.
struct CcrPut {
  std::string_view key;
  std::string_view content;
  std::uint8_t kind = kKindDefault;
  // The caller's own text that `content` views, when the store may keep that
  // buffer instead of a copy: it does unless the buffer holds much more room
  // than text. The caller's text is left empty when taken.
  std::string* handed = nullptr;
  // The BLAKE3 digest of `content`, when the caller took it: an entry written
  // with the same digest holds the same text, known without reading either.
  const std::array<std::uint8_t, 32>* digest = nullptr;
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
  void put(std::string_view key, std::string_view content, std::uint8_t kind) {
    const CcrPut one{key, content, kind};
    put_many(std::span(&one, 1));
  }
  void put_default(std::string_view key, std::string_view content) {
    put(key, content, kKindDefault);
  }
  // The puts in their order, under one lock and one reading of the clock:
  // they share one instant and leave, when evicted, in the order they came.
  // A text that the batch's own later puts are sure to evict is not copied.
  // A failure leaves the puts before it done (but for entries the rest of
  // the batch was to evict) and the store otherwise as it was.
  void put_many(std::span<const CcrPut> puts);

  std::size_t max_entries() const { return max_entries_; }
  std::size_t max_bytes() const { return max_bytes_; }

  // Test-only readers: no function of the module reads the store back.
  std::size_t size_for_test() const;
  std::size_t bytes_for_test() const;
  std::optional<CcrEntry> get_for_test(std::string_view key) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // An entry in a flat array, linked into the age order: the instant of the
  // last write, then a write counter so that writes within one clock tick
  // still leave in the order they came. A free slot is linked into the free
  // list through `newer`.
  struct Slot {
    std::string key;
    CcrEntry entry;
    // The bytes the entry counts for: its content's, or those of a text it
    // was written without because the same batch evicts it (`passing`).
    std::size_t size = 0;
    bool passing = false;
    std::uint64_t write = 0;
    std::uint64_t hash = 0;
    std::uint32_t older = kNone;
    std::uint32_t newer = kNone;
    // The digest of the text held, when its put brought one.
    bool has_digest = false;
    std::array<std::uint8_t, 32> digest{};
  };

  bool younger(const Slot& a, std::uint64_t created, std::uint64_t write) const {
    return a.entry.created_ns != created ? a.entry.created_ns > created : a.write > write;
  }
  std::uint32_t find(std::string_view key, std::uint64_t hash) const;
  // Where the key's index goes in the table (an empty place when absent).
  std::size_t place_of(std::string_view key, std::uint64_t hash) const;
  void grow_table_for(std::size_t entries);
  void erase_from_table(std::uint32_t index);
  void link_newest(std::uint32_t index);
  void unlink(std::uint32_t index);
  // Evicts the oldest entries but `fresh` while a bound is passed.
  void evict_beyond_bounds(std::uint32_t fresh);
  // Which puts of a batch the later ones are sure to evict: those followed
  // by max_entries other keys that are stored and not put again after them.
  std::vector<bool> passing_puts(std::span<const CcrPut> puts) const;
  void put_locked(const CcrPut& put, bool passing, std::optional<std::uint64_t>& now);
  // Whether a put's text is taken over rather than copied.
  static bool takes_over(const CcrPut& put);
  // Whether the slot's entry holds the put's text already.
  static bool holds_same(const Slot& slot, const CcrPut& put);
  // The digest the slot's text now has: the put's, or none.
  static void note_digest(Slot& slot, const CcrPut& put);
  void mark_passing(Slot& slot, bool passing);
  // Frees the slot of an entry held, taking it out of the table and the age list.
  void release(std::uint32_t index);
  // After a failed batch: the entries held without their text go.
  void drop_passing();

  std::size_t max_entries_;
  std::size_t max_bytes_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  // Open addressing with linear probes: a slot index plus one, 0 when empty.
  std::vector<std::uint32_t> table_;
  std::uint32_t oldest_ = kNone;
  std::uint32_t newest_ = kNone;
  std::uint32_t free_ = kNone;
  std::size_t count_ = 0;
  std::uint64_t writes_ = 0;
  std::size_t bytes_ = 0;  // of the contents held
  std::size_t passing_ = 0;  // entries held without their text
};

}  // namespace nolvex::ccr
