#include "runtime/ccr/ccr_store.hpp"

#include <chrono>

#include "support/panic.hpp"

namespace nolvex::ccr {

std::uint64_t CcrStore::monotonic_now_ns() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

CcrStore::CcrStore(std::size_t max_entries, Clock clock, std::size_t max_bytes)
    : max_entries_(max_entries), max_bytes_(max_bytes), clock_(std::move(clock)) {
  NOLVEX_ASSERT(max_entries_ > 0, "CCR store needs room for at least one entry");
  NOLVEX_ASSERT(static_cast<bool>(clock_), "CCR store needs a clock");
  entries_.reserve(max_entries_);
}

void CcrStore::put(std::string_view key, std::string_view content, std::uint8_t kind) {
  // Every allocation that can fail happens before the store changes, or is
  // undone, so a failed put leaves the store exactly as it was.
  if (content.size() > max_bytes_) return;
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  // Keys are content hashes, so a rewrite nearly always brings the text the
  // entry holds already (a caller crushing the same input in a loop): that
  // text is not copied again.
  const bool same = found != entries_.end() && found->second.entry.content == content;
  std::string copy;
  if (!same) copy.assign(content);
  const Age age{clock_(), ++writes_};

  if (auto it = found; it != entries_.end()) {
    auto node = by_age_.extract(it->second.age);
    node.key() = age;
    by_age_.insert(std::move(node));
    Slot& slot = it->second;
    if (!same) {
      bytes_ = bytes_ - slot.entry.content.size() + copy.size();
      slot.entry.content.swap(copy);
    }
    slot.entry.kind = kind;
    slot.entry.created_ns = age.first;
    slot.age = age;
    evict_beyond_bounds(&it->first);
    return;
  }

  auto [it, inserted] =
      entries_.try_emplace(std::string(key), Slot{CcrEntry{std::move(copy), age.first, kind}, age});
  NOLVEX_ASSERT(inserted, "CCR key appeared while the store was locked");
  try {
    by_age_.emplace(age, &it->first);
  } catch (...) {
    entries_.erase(it);
    throw;
  }
  bytes_ += it->second.entry.content.size();
  evict_beyond_bounds(&it->first);
}

void CcrStore::evict_beyond_bounds(const std::string* fresh) {
  // The entry just written never counts as the oldest, even under a clock
  // that goes back; it fits the byte bound alone, so the others suffice.
  while (entries_.size() > max_entries_ || bytes_ > max_bytes_) {
    auto oldest = by_age_.begin();
    if (oldest->second == fresh) ++oldest;
    auto victim = entries_.find(*oldest->second);
    bytes_ -= victim->second.entry.content.size();
    by_age_.erase(oldest);
    entries_.erase(victim);
  }
}

std::size_t CcrStore::size_for_test() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t CcrStore::bytes_for_test() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::optional<CcrEntry> CcrStore::get_for_test(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.entry;
}

}  // namespace nolvex::ccr
