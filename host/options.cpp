/*
 * Turns the command line into a HostOptions, starting from its defaults and overwriting them flag
 * by flag. Arguments are read from left to right, so the last of several equal flags wins.
 * Anything unusable is reported by an exception whose message names the flag.
 */
#include "host/options.hpp"

#include <charconv>
#include <stdexcept>

namespace {

// Accepts only a text that is a number from end to end: from_chars skips no spaces, and "80x"
// stops before the end and is refused. Numbers too large for the type are reported through
// `error`, so they cannot wrap into the range.
template <typename Number>
Number parse_number(const std::string& flag, const std::string& text, Number low, Number high) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw std::invalid_argument(flag + " needs a number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

}  // namespace

HostOptions parse_options(const std::vector<std::string>& args) {
  HostOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Takes the next argument whatever it looks like and moves `i` past it, so `--name
    // --read-only` sets the name to "--read-only".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
      return args[++i];
    };
    if (flag == "--home") {
      options.home = value();
    } else if (flag == "--port") {
      options.port = parse_number<int>(flag, value(), 0, 65535);
    } else if (flag == "--name") {
      options.name = value();
    } else if (flag == "--terminal-id") {
      options.terminal_id = value();
    } else if (flag == "--dev-key-file") {
      options.dev_key_file = value();
    } else if (flag == "--read-only") {
      options.read_only = true;
    } else if (flag == "--max-body") {
      // The upper bound is 1 shifted by 30, or 1073741824 bytes.
      options.max_body = parse_number<std::size_t>(flag, value(), 1, std::size_t{1} << 30);
    } else if (flag == "-h" || flag == "--help") {
      // Returns at once, so help works without `--home` and later arguments are not examined.
      options.help = true;
      return options;
    } else {
      throw std::invalid_argument("unknown option '" + flag + "'");
    }
  }
  // Also catches an empty value given to `--home`.
  if (options.home.empty()) throw std::invalid_argument("--home DIR is required");
  return options;
}

// The defaults are repeated here by hand and must follow HostOptions: 67108864 is its 64 << 20.
const char* usage_text() {
  return "Usage: dulma-host --home DIR [--port N] [--name NAME] [--terminal-id ID]\n"
         "                  [--dev-key-file FILE] [--read-only] [--max-body BYTES]\n"
         "\n"
         "Serves the DULMA file API for DIR on 127.0.0.1, writes DIR/WHOAMI.md with the URL and a\n"
         "fresh token, prints the URL and runs until interrupted.\n"
         "\n"
         "  --home DIR           the terminal home (created when missing)\n"
         "  --port N             port to listen on; 0, the default, picks a free one\n"
         "  --name NAME          terminal name reported by /api/whoami (default dulma-host)\n"
         "  --terminal-id ID     terminal id reported by /api/whoami (default local)\n"
         "  --dev-key-file FILE  accept paths outside DIR when a request's _key matches this key\n"
         "  --read-only          refuse write, edit and restore\n"
         "  --max-body BYTES     largest request body (default 67108864)\n";
}
