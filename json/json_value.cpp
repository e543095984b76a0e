/*
 * Backs objects that own their members, beside those that only view storage kept elsewhere. The
 * first add() turns a viewing object into an owning one, and from then on lookups read its two
 * parallel lists. Names and text stay views either way, so their characters must outlive the
 * value.
 */
#include "json/json_value.hpp"

#include <utility>
#include <vector>

struct JsonValue::OwnedMembers {
  std::vector<std::string_view> names;
  std::vector<JsonValue> items;
};

JsonValue::JsonValue(const JsonValue& other)
    : data_(other.data_),
      size_(other.size_),
      type_(other.type_),
      checked_utf8_(other.checked_utf8_),
      owns_members_(other.owns_members_) {
  // Until here data_ is the other value's list; without a copy of its own, both destructors would
  // delete the same one.
  if (owns_members_) data_ = new OwnedMembers(*other.owned());
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

JsonValue::OwnedMembers* JsonValue::owned() const {
  return static_cast<OwnedMembers*>(const_cast<void*>(data_));
}

void JsonValue::release() {
  if (owns_members_) delete owned();
  owns_members_ = 0;
  data_ = nullptr;
}

std::span<const JsonValue> JsonValue::owned_items() const { return owned()->items; }

std::span<const std::string_view> JsonValue::names() const {
  if (type() != JsonType::object) return {};
  if (owns_members_) return owned()->names;
  if (size_ == 0) return {};
  // The names pointer sits just before the first item. An empty object may have null data_, hence
  // the size check first.
  const auto* names = *(reinterpret_cast<const std::string_view* const*>(data_) - 1);
  return {names, static_cast<std::size_t>(size_)};
}

const JsonValue* JsonValue::find(std::string_view name) const {
  std::span<const std::string_view> all = names();
  // Backwards, so the latest of equal names wins: after adding "a" twice, the second value is
  // found.
  for (std::size_t i = all.size(); i-- > 0;) {
    // Names of one length mostly differ in their first byte: no call to compare them.
    if (all[i].size() == name.size() && (name.empty() || all[i][0] == name[0]) && all[i] == name)
      return &items()[i];
  }
  return nullptr;
}

void JsonValue::add(std::string_view name, JsonValue value) {
  if (!owns_members_) {
    // A viewed object becomes one of its own: a copy of the views it had, then the new one.
    auto* members = new OwnedMembers;
    // Taken before data_ and owns_members_ change, since both calls read them.
    std::span<const std::string_view> old_names = names();
    std::span<const JsonValue> old_items = items();
    members->names.assign(old_names.begin(), old_names.end());
    members->items.assign(old_items.begin(), old_items.end());
    data_ = members;
    size_ = 0;
    owns_members_ = 1;
  }
  owned()->names.push_back(name);
  owned()->items.push_back(std::move(value));
}
