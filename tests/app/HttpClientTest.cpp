/*
 * Tests THttpClient against local servers: an httplib server on a thread of its own for real
 * replies, raw sockets for refused, silent and reset connections, and a stream that fails like a
 * full disk. WorkLog hooks the client's work events and ExpectWellFormedWork checks their order.
 * The tests check that bodies land at the stream's position, error statuses leave the stream and
 * events untouched, network failures carry Windows Sockets codes, and a second Get while one runs
 * is refused.
 */
#include "app/HttpClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/MemoryStream.h"
#include "platform/UniqueFd.h"

namespace kdt::app {
namespace {

using namespace std::chrono_literals;
using platform::TMemoryStream;

// An HTTP server on a free loopback port, answering on a thread of its own.
class LoopbackServer {
public:
  // Routes must be set before binding; the constructor waits until the server runs, so no test
  // connects before it is served.
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop must come first: listen_after_bind only returns once the server is stopped, and join
  // would wait forever otherwise.
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A TCP socket on a free loopback port. Bound only, it refuses connections;
// listening, the system completes them and nobody ever answers.
class RawSocket {
public:
  // The zeroed address leaves port 0, so bind picks a free port, which getsockname reads back.
  explicit RawSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* const generic = reinterpret_cast<sockaddr*>(&address);
    // listen is called only for a listening socket; a bound socket without it refuses every
    // connection.
    if (::bind(fd_.Get(), generic, length) != 0 || (listening && ::listen(fd_.Get(), 8) != 0) ||
        ::getsockname(fd_.Get(), generic, &length) != 0) {
      throw std::runtime_error("loopback socket");
    }
    port_ = ntohs(address.sin_port);
  }

  int Fd() const { return fd_.Get(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
  platform::UniqueFd fd_;
  int port_ = 0;
};

// Takes one connection, reads the request and resets the connection.
class ResettingServer {
public:
  ResettingServer() : socket_(true) {
    thread_ = std::thread([this] {
      const platform::UniqueFd connection(::accept(socket_.Fd(), nullptr, nullptr));
      std::string request;
      char buffer[1024];
      // Reads until the blank line that ends the headers; a closed or failed connection ends the
      // thread without a reset.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t done = ::recv(connection.Get(), buffer, sizeof buffer, 0);
        if (done <= 0) return;
        request.append(buffer, static_cast<std::size_t>(done));
      }
      // A linger of zero makes the close by the UniqueFd destructor send a reset instead of an
      // orderly end.
      const linger abort{1, 0};
      ::setsockopt(connection.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    });
  }
  ~ResettingServer() {
    ::shutdown(socket_.Fd(), SHUT_RDWR);
    thread_.join();
  }

  std::string Url() const { return socket_.Url(); }

private:
  RawSocket socket_;
  std::thread thread_;
};

struct WorkEvent {
  enum Kind { Begin, Work, End } kind;
  TWorkMode mode;
  std::int64_t count;
};

// Records every work event of the client.
class WorkLog {
public:
  // The handlers capture this, so the log must outlive every Get made on the client.
  explicit WorkLog(THttpClient& client) {
    client.OnWorkBegin = [this](THttpClient&, TWorkMode mode, std::int64_t expected) {
      events.push_back({WorkEvent::Begin, mode, expected});
    };
    client.OnWork = [this](THttpClient&, TWorkMode mode, std::int64_t count) {
      events.push_back({WorkEvent::Work, mode, count});
    };
    client.OnWorkEnd = [this](THttpClient&, TWorkMode mode) {
      events.push_back({WorkEvent::End, mode, 0});
    };
  }

  std::vector<WorkEvent> events;
};

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is (i * 7) ^ (i >> 9) cut to eight bits, so i = 513 gives 3591 ^ 1 = 0xE06, stored as
  // 0x06, and blocks shifted against each other differ.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) ^ (i >> 9));
  return bytes;
}

std::string Contents(TMemoryStream& stream) {
  return {reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())};
}

// Read-mode events: one begin with the expected count, counts rising to the
// total, one end.
void ExpectWellFormedWork(const std::vector<WorkEvent>& events, std::int64_t expected,
                          std::int64_t total) {
  // A begin and an end at least.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().kind, WorkEvent::Begin);
  EXPECT_EQ(events.front().count, expected);
  EXPECT_EQ(events.back().kind, WorkEvent::End);
  std::int64_t last = 0;
  // Every event between them must be Work with a strictly rising count, so counts are running
  // totals, not block sizes; with no Work event last stays 0 and total must be 0.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, WorkEvent::Work);
    EXPECT_GT(events[i].count, last) << "event " << i;
    last = events[i].count;
  }
  EXPECT_EQ(last, total);
  for (const auto& event : events) EXPECT_EQ(event.mode, TWorkMode::wmRead);
}

TEST(HttpClientTest, ALargeBodyArrivesIntactAtTheStreamsPosition) {
  const std::string body = Pattern(5 * 1024 * 1024 + 13);
  const LoopbackServer server([&body](httplib::Server& routes) {
    routes.Get("/files/MAIN.zip", [&body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/zip");
    });
  });
  THttpClient client;
  WorkLog log(client);
  TMemoryStream stream;
  // Position 1 makes the body overwrite 'b', leaving "a" followed by the body.
  stream.WriteBuffer("ab", 2);
  stream.SetPosition(1);

  client.Get(server.Url("/files/MAIN.zip"), stream);

  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_TRUE(Contents(stream) == "a" + body) << "the body differs";
  ExpectWellFormedWork(log.events, static_cast<std::int64_t>(body.size()),
                       static_cast<std::int64_t>(body.size()));
  // More than three events means at least two Work events between begin and end.
  EXPECT_GT(log.events.size(), 3u) << "the body came in several blocks";
  EXPECT_FALSE(client.Busy());
}

// A chunked reply carries no length, so Begin must announce 0 while the counts still reach 100000.
TEST(HttpClientTest, ABodyOfUnannouncedLengthExpectsZero) {
  const std::string body = Pattern(100000);
  const LoopbackServer server([&body](httplib::Server& routes) {
    routes.Get("/page", [&body](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "text/html", [&body](std::size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size() / 2);
            sink.write(body.data() + body.size() / 2, body.size() - body.size() / 2);
            sink.done();
            return true;
          });
    });
  });
  THttpClient client;
  WorkLog log(client);
  TMemoryStream stream;
  client.Get(server.Url("/page"), stream);
  EXPECT_TRUE(Contents(stream) == body);
  ExpectWellFormedWork(log.events, 0, static_cast<std::int64_t>(body.size()));
}

TEST(HttpClientTest, AnErrorStatusWritesNothingAndRaisesNoWork) {
  const LoopbackServer server([](httplib::Server& routes) {
    routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("not here", "text/html");
    });
    routes.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content(std::string(200000, 'e'), "text/html");
    });
    routes.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      // Redirecting to itself never ends, so the client gives up and reports the redirect status.
      response.set_redirect("/loop");
    });
  });
  const struct {
    const char* name;
    const char* path;
    int status;
  } rows[] = {
      {"a missing page gives its status", "/missing", 404},
      {"a server error gives its status, however long its body", "/broken", 500},
      {"endless redirects end with the redirect status", "/loop", 302},
  };
  for (const auto& row : rows) {
    THttpClient client;
    WorkLog log(client);
    TMemoryStream stream;
    // "keep" with the position at 4 shows that a failed Get neither writes nor moves the stream.
    stream.WriteBuffer("keep", 4);
    try {
      client.Get(server.Url(row.path), stream);
      ADD_FAILURE() << row.name << ": nothing thrown";
    } catch (const EIdHTTPProtocolException& error) {
      EXPECT_EQ(error.ErrorCode(), row.status) << row.name;
    }
    EXPECT_EQ(Contents(stream), "keep") << row.name;
    EXPECT_EQ(stream.Position(), 4) << row.name;
    EXPECT_TRUE(log.events.empty()) << row.name;
  }
}

TEST(HttpClientTest, RequestsCarryTheClientsHeadersAndEncodedPath) {
  std::string userAgent, accept, path;
  const LoopbackServer server([&](httplib::Server& routes) {
    routes.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
      userAgent = request.get_header_value("User-Agent");
      accept = request.get_header_value("Accept");
      path = request.path;
      response.set_content("ok", "text/html");
    });
  });
  THttpClient client;
  TMemoryStream stream;
  // The path holds a space, and the route must still see it as written.
  client.Get(server.Url("/kdt files.htm"), stream);
  EXPECT_EQ(userAgent, "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(accept, "text/html, */*");
  EXPECT_EQ(path, "/kdt files.htm");
}

TEST(HttpClientTest, CookiesSetOnARedirectAreSentBack) {
  const LoopbackServer server([](httplib::Server& routes) {
    routes.Get("/login", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "session=abc123; Path=/");
      response.set_redirect("/files/MAIN.zip");
    });
    routes.Get("/files/MAIN.zip", [](const httplib::Request& request, httplib::Response& response) {
      if (request.get_header_value("Cookie").find("session=abc123") == std::string::npos) {
        response.status = 403;
        return;
      }
      response.set_content("archive", "application/zip");
    });
  });
  // A host name resolved by the client's own table: no name server is asked.
  THttpClient client;
  client.UseSystemResolver = false;
  client.ResolveOverrides = {"updates.test:" + std::to_string(server.Port()) + ":127.0.0.1"};
  const std::string origin = "http://updates.test:" + std::to_string(server.Port());

  TMemoryStream first;
  // /login sets the cookie and redirects; the client follows it, and only the final body lands in
  // first.
  client.Get(origin + "/login", first);
  EXPECT_EQ(Contents(first), "archive") << "only the final response's body is written";

  TMemoryStream second;
  // This request has no redirect, so the cookie can only come from what the client kept.
  client.Get(origin + "/files/MAIN.zip", second);
  EXPECT_EQ(Contents(second), "archive") << "the cookie outlives the request that set it";
}

TEST(HttpClientTest, NetworkFailuresCarryWindowsSocketsCodes) {
  // Bound only, it refuses; listening, the handshake completes but nothing answers, so the stall
  // timeout fires.
  const RawSocket closedPort(false);
  const RawSocket silentServer(true);
  const ResettingServer resettingServer;
  const struct {
    const char* name;
    std::string url;
    int code;
  } rows[] = {
      // The system resolver is off, so the name fails without a query.
      {"a host name no resolver knows is not found", "http://updates.kdt.invalid/kdtfiles.htm",
       11001},
      {"a closed port refuses the connection", closedPort.Url(), 10061},
      {"a server that accepts and never answers times out", silentServer.Url(), 10060},
      {"a server that drops the connection resets it", resettingServer.Url(), 10054},
  };
  for (const auto& row : rows) {
    THttpClient client;
    // The resolver is off only for the unknown host, so localhost URLs still resolve in the other
    // rows.
    client.UseSystemResolver = row.code != 11001;
    client.StallTimeout = 300ms;
    TMemoryStream stream;
    const auto start = std::chrono::steady_clock::now();
    try {
      client.Get(row.url, stream);
      ADD_FAILURE() << row.name << ": nothing thrown";
    } catch (const EIdSocketError& error) {
      EXPECT_EQ(error.LastError(), row.code) << row.name << ": " << error.Message();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Every failure must come within the timeout plus 5 s; the timeout row must also take at least
    // the timeout.
    EXPECT_LT(elapsed, client.StallTimeout + 5s) << row.name;
    if (row.code == 10060) {
      EXPECT_GE(elapsed, client.StallTimeout) << row.name;
    }
    EXPECT_EQ(stream.Size(), 0) << row.name;
  }
}

// A stream that fails once it holds limit bytes, as a full disk does.
class FullDiskStream : public TMemoryStream {
public:
  explicit FullDiskStream(std::int64_t limit) : limit_(limit) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    // The write that would pass the limit throws, so with 64 KiB at most 65536 bytes are kept.
    if (Size() + static_cast<std::int64_t>(count) > limit_) throw platform::EWriteError();
    return TMemoryStream::Write(buffer, count);
  }

private:
  std::int64_t limit_;
};

TEST(HttpClientTest, AStreamThatCannotTakeTheBodyEndsTheTransferWithItsError) {
  const std::string body = Pattern(4 * 1024 * 1024);
  const LoopbackServer server([&body](httplib::Server& routes) {
    routes.Get("/files/MAIN.zip", [&body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/zip");
    });
  });
  THttpClient client;
  WorkLog log(client);
  FullDiskStream stream(64 * 1024);
  // The stream's own exception must reach the caller unchanged.
  EXPECT_THROW(client.Get(server.Url("/files/MAIN.zip"), stream), platform::EWriteError);
  ASSERT_FALSE(log.events.empty());
  // The work must still end, so a progress display is closed after a failed transfer.
  EXPECT_EQ(log.events.back().kind, WorkEvent::End) << "the work ends when the transfer fails";
  EXPECT_LE(stream.Size(), 64 * 1024);
  EXPECT_FALSE(client.Busy());
}

TEST(HttpClientTest, ASecondGetWhileOneRunsIsRefused) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> requests{0};
  const LoopbackServer server([&](httplib::Server& routes) {
    // Each request is counted, then held up to 10 s until release is set.
    routes.Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
      ++requests;
      released.wait_for(10s);
      response.set_content("done", "text/html");
    });
  });
  THttpClient client;
  TMemoryStream first;
  std::thread download([&] { client.Get(server.Url("/slow"), first); });
  while (requests == 0) std::this_thread::sleep_for(1ms);

  TMemoryStream second;
  EXPECT_TRUE(client.Busy());
  // The refusal must come before any request is sent: requests stays 1 and second stays empty.
  EXPECT_THROW(client.Get(server.Url("/slow"), second), platform::Exception);
  // Released before join, or join would wait until the handler's 10 s run out.
  release.set_value();
  download.join();

  EXPECT_EQ(requests, 1);
  EXPECT_EQ(second.Size(), 0);
  EXPECT_EQ(Contents(first), "done");
  EXPECT_FALSE(client.Busy());
}

}  // namespace
}  // namespace kdt::app
