#include "runtime/ccr/ccr_store.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <unordered_set>

#include "hash/table_hash.hpp"
#include "support/panic.hpp"

namespace nolvex::ccr {
namespace {

// The text an entry gets: the caller's own buffer when the put takes it
// over (leaving the caller's text empty), else the copy made for it.
std::string taken_or(bool take, const CcrPut& put, std::string& copy) {
  if (!take) return std::move(copy);
  std::string taken = std::move(*put.handed);
  put.handed->clear();
  return taken;
}

}  // namespace

std::uint64_t CcrStore::monotonic_now_ns() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

CcrStore::CcrStore(std::size_t max_entries, Clock clock, std::size_t max_bytes)
    : max_entries_(max_entries), max_bytes_(max_bytes), clock_(std::move(clock)) {
  NOLVEX_ASSERT(max_entries_ > 0, "CCR store needs room for at least one entry");
  NOLVEX_ASSERT(static_cast<bool>(clock_), "CCR store needs a clock");
}

void CcrStore::put_many(std::span<const CcrPut> puts) {
  std::lock_guard lock(mutex_);
  std::optional<std::uint64_t> now;
  const std::vector<bool> passing = passing_puts(puts);
  try {
    for (std::size_t i = 0; i < puts.size(); ++i) put_locked(puts[i], !passing.empty() && passing[i], now);
  } catch (...) {
    drop_passing();
    throw;
  }
  NOLVEX_ASSERT(passing_ == 0, "CCR store kept an entry it wrote without its text");
}

std::vector<bool> CcrStore::passing_puts(std::span<const CcrPut> puts) const {
  // Every entry newer than a put's own stays while that one does, so with
  // max_entries of them written after it, it is gone by the batch's end;
  // and with no later put of its key, no later put reads its text.
  if (puts.size() <= max_entries_) return {};
  std::vector<bool> passing(puts.size());
  std::unordered_set<std::string_view> later;
  later.reserve(std::min(puts.size(), max_entries_ + 1));
  for (std::size_t i = puts.size(); i-- > 0;) {
    if (puts[i].content.size() > max_bytes_) continue;  // never stored
    if (later.size() >= max_entries_) {
      passing[i] = !later.contains(puts[i].key);
    } else {
      later.insert(puts[i].key);
    }
  }
  return passing;
}

void CcrStore::put_locked(const CcrPut& put, bool passing, std::optional<std::uint64_t>& now) {
  // Every allocation that can fail, and the clock, come before the store
  // changes, so a failed put leaves it exactly as it was.
  if (put.content.size() > max_bytes_) return;
  const std::uint64_t hash = nolvex::hash::table_hash(put.key);
  const std::uint32_t found = find(put.key, hash);
  // Keys are content hashes, so a rewrite nearly always brings the text the
  // entry holds already (a caller crushing the same input in a loop): that
  // text is not copied again. A text handed over is taken, which costs less
  // than comparing it.
  const bool take = !passing && takes_over(put);
  const bool same = !passing && !take && found != kNone && !slots_[found].passing && holds_same(slots_[found], put);
  std::string copy;
  if (!same && !passing && !take) copy.assign(put.content);

  if (found != kNone) {
    if (!now) now = clock_();
    Slot& slot = slots_[found];
    unlink(found);
    if (!same) {
      bytes_ = bytes_ - slot.size + put.content.size();
      slot.size = put.content.size();
      slot.entry.content = taken_or(take, put, copy);
      mark_passing(slot, passing);
    }
    if (!same || put.digest != nullptr) note_digest(slot, put);
    slot.entry.kind = put.kind;
    slot.entry.created_ns = *now;
    slot.write = ++writes_;
    link_newest(found);
    evict_beyond_bounds(found);
    return;
  }

  std::string key(put.key);
  grow_table_for(count_ + 1);
  if (free_ == kNone) {
    NOLVEX_ASSERT(slots_.size() < kNone, "CCR store has too many slots");
    slots_.emplace_back();
    free_ = static_cast<std::uint32_t>(slots_.size() - 1);
  }
  if (!now) now = clock_();
  const std::uint32_t index = free_;
  Slot& slot = slots_[index];
  free_ = slot.newer;
  slot.key = std::move(key);
  slot.entry.content = taken_or(take, put, copy);
  slot.entry.created_ns = *now;
  slot.entry.kind = put.kind;
  slot.size = put.content.size();
  mark_passing(slot, passing);
  note_digest(slot, put);
  slot.write = ++writes_;
  slot.hash = hash;
  table_[place_of(slot.key, hash)] = index + 1;
  ++count_;
  bytes_ += slot.size;
  link_newest(index);
  evict_beyond_bounds(index);
}

bool CcrStore::takes_over(const CcrPut& put) {
  // The bytes counted are the texts' own: a buffer with far more room than
  // text would hold memory that the byte bound does not see.
  if (put.handed == nullptr) return false;
  NOLVEX_ASSERT(put.handed->data() == put.content.data() && put.handed->size() == put.content.size(),
                "CCR put hands over a text other than its content");
  return put.handed->capacity() - put.handed->size() <= put.handed->size() / 8;
}

bool CcrStore::holds_same(const Slot& slot, const CcrPut& put) {
  if (slot.entry.content.size() != put.content.size()) return false;
  // Equal digests of BLAKE3 (256 bits) mean equal texts: the entry's text,
  // mostly out of the caches by the next call, is not read again.
  if (slot.has_digest && put.digest != nullptr) return slot.digest == *put.digest;
  return slot.entry.content == put.content;
}

void CcrStore::note_digest(Slot& slot, const CcrPut& put) {
  // A text written without being held has no digest to stand for it.
  slot.has_digest = put.digest != nullptr && !slot.passing;
  if (slot.has_digest) slot.digest = *put.digest;
}

void CcrStore::mark_passing(Slot& slot, bool passing) {
  if (slot.passing == passing) return;
  slot.passing = passing;
  passing ? ++passing_ : --passing_;
}

std::uint32_t CcrStore::find(std::string_view key, std::uint64_t hash) const {
  if (table_.empty()) return kNone;
  const std::uint32_t at = table_[place_of(key, hash)];
  return at == 0 ? kNone : at - 1;
}

std::size_t CcrStore::place_of(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t at = table_[i];
    if (at == 0) return i;
    const Slot& slot = slots_[at - 1];
    if (slot.hash == hash && slot.key == key) return i;
  }
}

void CcrStore::grow_table_for(std::size_t entries) {
  // At most half full, so probes stay short and always end at an empty place.
  if (2 * entries <= table_.size()) return;
  std::vector<std::uint32_t> grown(std::max<std::size_t>(16, std::bit_ceil(2 * entries)), 0);
  const std::size_t mask = grown.size() - 1;
  for (const std::uint32_t at : table_) {
    if (at == 0) continue;
    std::size_t i = slots_[at - 1].hash & mask;
    while (grown[i] != 0) i = (i + 1) & mask;
    grown[i] = at;
  }
  table_.swap(grown);
}

void CcrStore::erase_from_table(std::uint32_t index) {
  const Slot& gone = slots_[index];
  std::size_t hole = place_of(gone.key, gone.hash);
  const std::size_t mask = table_.size() - 1;
  // Later entries of the probe run move back into the hole unless their
  // home lies after it, so that every probe still finds them.
  for (std::size_t j = (hole + 1) & mask; table_[j] != 0; j = (j + 1) & mask) {
    const std::size_t home = slots_[table_[j] - 1].hash & mask;
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!stays) {
      table_[hole] = table_[j];
      hole = j;
    }
  }
  table_[hole] = 0;
}

void CcrStore::link_newest(std::uint32_t index) {
  Slot& slot = slots_[index];
  // With a monotonic clock the entry is the youngest and goes last at once;
  // only a clock that went back walks the list.
  std::uint32_t older = newest_;
  while (older != kNone && younger(slots_[older], slot.entry.created_ns, slot.write)) older = slots_[older].older;
  slot.older = older;
  slot.newer = older == kNone ? oldest_ : slots_[older].newer;
  (slot.older == kNone ? oldest_ : slots_[slot.older].newer) = index;
  (slot.newer == kNone ? newest_ : slots_[slot.newer].older) = index;
}

void CcrStore::unlink(std::uint32_t index) {
  Slot& slot = slots_[index];
  (slot.older == kNone ? oldest_ : slots_[slot.older].newer) = slot.newer;
  (slot.newer == kNone ? newest_ : slots_[slot.newer].older) = slot.older;
  slot.older = slot.newer = kNone;
}

void CcrStore::evict_beyond_bounds(std::uint32_t fresh) {
  // The entry just written never counts as the oldest, even under a clock
  // that goes back; it fits the byte bound alone, so the others suffice.
  while (count_ > max_entries_ || bytes_ > max_bytes_) {
    const std::uint32_t victim = oldest_;
    release(victim == fresh ? slots_[victim].newer : victim);
  }
}

void CcrStore::release(std::uint32_t index) {
  Slot& slot = slots_[index];
  bytes_ -= slot.size;
  erase_from_table(index);
  unlink(index);
  mark_passing(slot, false);
  slot.size = 0;
  slot.has_digest = false;
  slot.key = std::string();
  slot.entry.content = std::string();
  slot.newer = free_;
  free_ = index;
  --count_;
}

void CcrStore::drop_passing() {
  for (std::uint32_t at = oldest_; passing_ > 0 && at != kNone;) {
    const std::uint32_t next = slots_[at].newer;
    if (slots_[at].passing) release(at);
    at = next;
  }
}

std::size_t CcrStore::size_for_test() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::size_t CcrStore::bytes_for_test() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::optional<CcrEntry> CcrStore::get_for_test(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const std::uint32_t at = find(key, nolvex::hash::table_hash(key));
  if (at == kNone) return std::nullopt;
  return slots_[at].entry;
}

}  // namespace nolvex::ccr
