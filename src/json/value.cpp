#include "json/value.hpp"

#include <algorithm>

namespace nolvex::json {

namespace {
bool key_less(const Member& m, std::string_view key) { return std::string_view(m.first) < key; }
}  // namespace

Object Object::from_members(std::vector<Member> members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  Object out;
  out.members_.reserve(members.size());
  for (auto& m : members) {
    if (!out.members_.empty() && out.members_.back().first == m.first) {
      out.members_.back().second = std::move(m.second);
    } else {
      out.members_.push_back(std::move(m));
    }
  }
  return out;
}

void Object::insert_or_assign(std::string key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    members_.insert(it, Member(std::move(key), std::move(value)));
  }
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  return (it != members_.end() && it->first == key) ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  return (it != members_.end() && it->first == key) ? &it->second : nullptr;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

}  // namespace nolvex::json
