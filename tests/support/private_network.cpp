/*
 * Builds a network namespace whose sockets are made by a short-lived thread and then used from the
 * rest of the process. The constructor sets up a name server socket and a listener with a full
 * queue, then starts a second thread that answers DNS questions after a delay. State owns the
 * descriptors and that thread, and stops the thread before closing what it uses. Other programs
 * enter through wrapper(), which refers to the namespace by a descriptor of this process, so the
 * object must outlive their start.
 */
#include "tests/support/private_network.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A new network namespace starts with its loopback interface down. The present flags are read
// first and IFF_UP is added to them, so the others are kept.
void bring_loopback_up() {
  int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool up = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 &&
            (request.ifr_flags |= IFF_UP, ::ioctl(probe, SIOCSIFFLAGS, &request) == 0);
  ::close(probe);
  if (!up) throw std::runtime_error("cannot bring up the loopback interface");
}

/// The answer to a question for an A or AAAA record: 127.0.0.1 for A, nothing for AAAA.
std::string answer_to(const char* query, std::size_t size) {
  constexpr std::size_t header = 12;
  // Walks the length-prefixed labels: for example.com, `end` goes from 12 to 20 to 24, where the
  // root label is, and adding 5 gives 29. A packet cut short fails the check against `size` and
  // gets no reply.
  std::size_t end = header;
  while (end < size && query[end] != 0) end += 1 + static_cast<unsigned char>(query[end]);
  end += 5;  // the root label, then type and class
  if (end > size) return {};
  // Copying stops after the question, so the ID and the name are echoed while additional records
  // are dropped; the counts in bytes 8 to 11 are zeroed to match.
  std::string reply(query, end);
  bool wants_a = reply[end - 3] == 1 && reply[end - 4] == 0;
  reply[2] = static_cast<char>(0x81);  // an answer, recursion wanted
  reply[3] = static_cast<char>(0x80);  // recursion available, no error
  reply[6] = 0;
  // Zero answers without an error code tells the resolver that the name exists but has no record
  // of this type.
  reply[7] = wants_a ? 1 : 0;
  reply[8] = reply[9] = reply[10] = reply[11] = 0;
  if (wants_a) {
    // The question's name by pointer, A, IN, a minute to live, four bytes: 127.0.0.1.
    const char record[] = {'\xC0', '\x0C', 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
    reply.append(record, sizeof record);
  }
  return reply;
}

}  // namespace

struct PrivateNetwork::State {
  int namespace_fd = -1;
  int name_server = -1;
  int listener = -1;
  std::vector<int> fillers;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread answering;

  ~State() {
    // The thread polls name_server, so it is joined before the descriptors are closed. It notices
    // the flag within about 20 ms, the length of one poll.
    stopping = true;
    if (answering.joinable()) answering.join();
    for (int fd : fillers) ::close(fd);
    for (int fd : {listener, name_server, namespace_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }

  /// Answers each question once its delay has passed, until stopped.
  void answer_late(std::chrono::milliseconds delay) {
    using Clock = std::chrono::steady_clock;
    struct Pending {
      Clock::time_point due;
      std::string reply;
      sockaddr_in to;
    };
    std::vector<Pending> pending;
    while (!stopping) {
      pollfd ready{name_server, POLLIN, 0};
      // The short timeout also bounds how late a reply goes out: with a delay of 100 ms it is sent
      // roughly 100 to 120 ms after the question.
      if (::poll(&ready, 1, 20) > 0) {
        char query[512];
        Pending next{Clock::now() + delay, {}, {}};
        socklen_t length = sizeof next.to;
        ssize_t size = ::recvfrom(name_server, query, sizeof query, 0,
                                  reinterpret_cast<sockaddr*>(&next.to), &length);
        if (size > 0) next.reply = answer_to(query, static_cast<std::size_t>(size));
        if (!next.reply.empty()) pending.push_back(std::move(next));
      }
      for (auto due = pending.begin(); due != pending.end();) {
        if (due->due > Clock::now()) {
          ++due;
          continue;
        }
        ::sendto(name_server, due->reply.data(), due->reply.size(), 0,
                 reinterpret_cast<const sockaddr*>(&due->to), sizeof due->to);
        due = pending.erase(due);
      }
    }
  }
};

PrivateNetwork::PrivateNetwork(std::chrono::milliseconds answer_delay)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  // Only this thread enters the new namespace; the sockets it makes stay in it.
  std::string error;
  // unshare() moves just the calling thread, so the rest of the test keeps its network. An
  // exception leaving a thread would end the process, so its text is carried out in `error` and
  // thrown again after the join.
  std::thread([&] {
    try {
      if (::unshare(CLONE_NEWNET) != 0) throw std::runtime_error("unshare(CLONE_NEWNET) failed");
      // The open descriptor keeps the namespace reachable after this thread ends. The path must be
      // thread-self, as /proc/self would name the main thread's namespace.
      state.namespace_fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      bring_loopback_up();
      state.name_server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in dns = loopback(53);
      if (::bind(state.name_server, reinterpret_cast<sockaddr*>(&dns), sizeof dns) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:53");
      // A listener whose queue is full drops further connection attempts on the floor.
      state.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Port 0 lets the kernel pick a free one, which getsockname() then reports.
      sockaddr_in address = loopback(0);
      socklen_t length = sizeof address;
      ::bind(state.listener, reinterpret_cast<sockaddr*>(&address), length);
      ::listen(state.listener, 0);
      ::getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length);
      state.port = ntohs(address.sin_port);
      for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connect() would otherwise hang here as soon as the queue is full;
        // nothing ever accepts these connections.
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        state.fillers.push_back(filler);
      }
    } catch (const std::exception& failure) {
      error = failure.what();
    }
  }).join();
  if (!error.empty()) throw std::runtime_error(error);
  ::usleep(200000);  // the fillers take the queue
  state.answering = std::thread([&state, answer_delay] { state.answer_late(answer_delay); });
}

PrivateNetwork::~PrivateNetwork() = default;

int PrivateNetwork::silent_port() const { return state_->port; }

// With PID 4242 and descriptor 7 the second word is "--net=/proc/4242/fd/7". The path goes through
// this process because the descriptor is close-on-exec and a child does not inherit it.
std::vector<std::string> PrivateNetwork::wrapper() const {
  return {"nsenter", "--net=/proc/" + std::to_string(::getpid()) + "/fd/" +
                         std::to_string(state_->namespace_fd)};
}

// Checks just the user and the tool without making a namespace, so the constructor can still throw
// afterwards.
std::string private_network_unavailable() {
  if (::geteuid() != 0) return "a network namespace of its own needs root";
  if (std::system("nsenter --version >/dev/null 2>&1") != 0) return "nsenter is not installed";
  return {};
}

}  // namespace test_support
