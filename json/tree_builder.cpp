#include "json/tree_builder.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

namespace {

/// Member names are short: comparing them a byte at a time beats calling memcmp.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool same_names(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_name);
}

bool has_repeated_name(std::span<const std::string_view> names) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (same_name(names[i], names[j])) return true;
    }
  }
  return false;
}

/// Keeps each name once, with the last value given for it at its first position;
/// returns how many members are left at the start of `names` and `items`.
std::size_t keep_last_of_each_name(std::span<std::string_view> names, std::span<JsonValue> items) {
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(names.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto [found, fresh] = position.emplace(names[i], kept);
    if (!fresh) {
      items[found->second] = std::move(items[i]);
      continue;
    }
    if (kept != i) {
      names[kept] = names[i];
      items[kept] = std::move(items[i]);
    }
    ++kept;
  }
  return kept;
}

}  // namespace

void TreeBuilder::close(ByteBuffer& text) {
  Open frame = open_.back();
  open_.pop_back();
  std::span<JsonValue> items(values_.data() + frame.first_value,
                             values_.size() - frame.first_value);
  JsonValue done;
  if (frame.type == JsonType::array) {
    done = JsonValue::array_view(lay_out(text, items, 0), items.size());
  } else {
    std::span<std::string_view> names(names_.data() + frame.first_name,
                                      names_.size() - frame.first_name);
    // The objects of a list mostly name the members of the one before, which were
    // looked at already.
    const bool as_before = same_names(names, last_names_);
    std::size_t count = names.size();
    if (!as_before && (names.size() > 16 || has_repeated_name(names))) {
      count = keep_last_of_each_name(names, items);
    }
    if (count > 0 && !as_before) share_names(text, names.first(count));
    done = JsonValue::object_view(count > 0 ? lay_out_object(text, items.first(count)) : nullptr,
                                  count);
    names_.resize(frame.first_name);
  }
  values_.resize(frame.first_value);
  add(std::move(done));
}

/// Moves `items` into the side storage after `header` bytes; returns where they start.
JsonValue* TreeBuilder::lay_out(ByteBuffer& text, std::span<JsonValue> items, std::size_t header) {
  if (items.empty() && header == 0) return nullptr;
  auto* block = static_cast<char*>(text.side_allocate(header + items.size_bytes()));
  auto* first = reinterpret_cast<JsonValue*>(block + header);
  std::uninitialized_move(items.begin(), items.end(), first);
  return first;
}

/// The values of an object's members, preceded by the pointer to their names.
JsonValue* TreeBuilder::lay_out_object(ByteBuffer& text, std::span<JsonValue> items) {
  const std::string_view* names = last_names_.data();
  JsonValue* first = lay_out(text, items, sizeof names);
  std::memcpy(reinterpret_cast<char*>(first) - sizeof names, &names, sizeof names);
  return first;
}

void TreeBuilder::share_names(ByteBuffer& text, std::span<const std::string_view> names) {
  auto* copy = static_cast<std::string_view*>(text.side_allocate(names.size_bytes()));
  std::uninitialized_copy(names.begin(), names.end(), copy);
  last_names_ = {copy, names.size()};
}
