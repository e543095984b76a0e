#pragma once
// The body of an answer as Beast sends it: a JsonText, whose raw text is escaped a piece at
// a time as the connection takes it.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <string>
#include <utility>

#include "host/base/json_io.hpp"

struct JsonTextBody {
  using value_type = JsonText;

  static std::uint64_t size(const value_type& text) { return text.size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& text)
        : text_(text) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (part_ == Part::before) {
        part_ = Part::raw;
        if (!text_.before.empty()) return piece(text_.before);
      }
      if (part_ == Part::raw) {
        if (escaped_to_ < text_.raw.size()) {
          escaped_.clear();
          escaped_to_ = escape_json_piece(text_.raw, escaped_to_, escaped_, piece_size);
          return piece(escaped_);
        }
        part_ = Part::after;
      }
      if (part_ == Part::after) {
        part_ = Part::done;
        if (!text_.after.empty()) return piece(text_.after);
      }
      return boost::none;
    }

   private:
    // Large enough that a big answer goes in few writes, small enough to cost nothing.
    static constexpr std::size_t piece_size = 256 * 1024;
    enum class Part { before, raw, after, done };

    std::pair<const_buffers_type, bool> piece(const std::string& bytes) const {
      const bool more = part_ == Part::raw ? escaped_to_ < text_.raw.size() || !text_.after.empty()
                                           : part_ == Part::after && !text_.after.empty();
      return {const_buffers_type(bytes.data(), bytes.size()), more};
    }

    const value_type& text_;
    Part part_ = Part::before;
    std::size_t escaped_to_ = 0;  // how much of the raw text is sent
    std::string escaped_;         // the piece being sent
  };
};
