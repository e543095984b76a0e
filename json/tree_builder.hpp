#pragma once
// Builds the tree of a JSON value from what the reader finds, in the side storage of the
// text buffer: the members of every open container wait on a stack, and are laid out
// together when it closes. No allocation per value, nothing to free one by one.

#include <span>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "support/byte_buffer.hpp"
#include "support/page_memory.hpp"

class TreeBuilder {
 public:
  /// Makes room for the pending items of about `count` values without regrowing; only
  /// what is used is ever touched.
  void expect(std::size_t count) { values_.reserve(count); }

  /// A value: the root, an array element or the value of the member named last.
  void add(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else {
      values_.push_back(std::move(value));
    }
  }
  void add_name(std::string_view name) { names_.push_back(name); }
  void open(JsonType type) { open_.push_back({type, values_.size(), names_.size()}); }
  /// Closes the innermost container, laying it out in `text`'s side storage. An object
  /// that names a member twice keeps the last value at the first position.
  void close(ByteBuffer& text);

  std::size_t depth() const { return open_.size(); }
  bool in_array() const { return !open_.empty() && open_.back().type == JsonType::array; }
  JsonValue take_root() { return std::move(root_); }

 private:
  struct Open {
    JsonType type;
    std::size_t first_value;
    std::size_t first_name;
  };
  JsonValue root_;
  std::vector<Open> open_;
  std::vector<JsonValue, PageAllocator<JsonValue>> values_;
  std::vector<std::string_view, PageAllocator<std::string_view>> names_;
  // The names of the last object laid out: the objects of a list mostly share them.
  std::span<const std::string_view> last_names_;

  JsonValue* lay_out(ByteBuffer& text, std::span<JsonValue> items, std::size_t header);
  /// The names of the object laid out next, kept where its values can point to them.
  void share_names(ByteBuffer& text, std::span<const std::string_view> names);
  /// Lays out an object's values after a pointer to the names last shared.
  JsonValue* lay_out_object(ByteBuffer& text, std::span<JsonValue> items);
};
