#pragma once
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>
#include <cstdint>

#include "support/byte_buffer.hpp"

/// A Beast body type that puts an answer body straight into a ByteBuffer: sized once from
/// Content-Length, grown without copying when chunked, and parsed in place afterwards.
struct ByteBufferBody {
  using value_type = ByteBuffer;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) body_.reserve(static_cast<std::size_t>(*length));
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      std::size_t size = boost::asio::buffer_size(buffers);
      boost::asio::buffer_copy(boost::asio::buffer(body_.prepare(size), size), buffers);
      body_.commit(size);
      ec = {};
      return size;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};
