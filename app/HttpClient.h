#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"

namespace kdt::app {

enum class TWorkMode { wmRead = 0, wmWrite = 1 };

// The server answered with an error status; nothing of its body reached the
// caller's stream.
class EIdHTTPProtocolException : public platform::Exception {
public:
  EIdHTTPProtocolException(int errorCode, std::string message)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  // The HTTP status.
  int ErrorCode() const { return errorCode_; }

private:
  int errorCode_;
};

// A network call failed. LastError is the Windows Sockets code: 11001 host
// not found, 10060 timed out, 10061 refused, 10054 reset, ...
class EIdSocketError : public platform::Exception {
public:
  explicit EIdSocketError(int lastError);
  int LastError() const { return lastError_; }

private:
  int lastError_;
};

// A blocking HTTP and HTTPS client that serves one request at a time. Cookies
// the server sets are kept for later requests of the same client; redirects
// are followed (at most MaxRedirects); no proxy is used.
class THttpClient {
public:
  static constexpr long MaxRedirects = 10;

  THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;
  virtual ~THttpClient();

  // Raised on the thread that runs Get, in read mode, for the body of a
  // successful response: once at its start with the length the server
  // announced (0 when it announced none), after each block with the count
  // written so far, and once at its end, also when the transfer then fails.
  std::function<void(THttpClient&, TWorkMode, std::int64_t expected)> OnWorkBegin;
  std::function<void(THttpClient&, TWorkMode, std::int64_t countSoFar)> OnWork;
  std::function<void(THttpClient&, TWorkMode)> OnWorkEnd;

  // Time to resolve and connect (TLS included); a connected server that sends
  // no byte for StallTimeout fails the transfer too. Both fail with 10060.
  std::chrono::milliseconds ConnectTimeout{15000};
  std::chrono::milliseconds StallTimeout{30000};

  // Test seams, so that no test asks a name server: "host:port:address"
  // entries resolved without the system resolver, and whether any other name
  // (an address literal included) may go to the system resolver at all; when
  // not, it fails as host not found (11001).
  std::vector<std::string> ResolveOverrides;
  bool UseSystemResolver = true;

  // Sends a GET for url (spaces, control characters and 8-bit bytes are
  // percent-encoded) and writes the response body at the stream's position.
  // Throws EIdHTTPProtocolException for a status outside 200..299 (a redirect
  // that could not be followed included), EIdSocketError for a network
  // failure, the stream's own exception when writing fails, and
  // platform::Exception for anything else, a Get while another runs included.
  void Get(const std::string& url, platform::TStream& stream);
  bool Busy() const { return busy_.load(); }

protected:
  virtual void DoOnWorkBegin(TWorkMode mode, std::int64_t expected);
  virtual void DoOnWork(TWorkMode mode, std::int64_t countSoFar);
  virtual void DoOnWorkEnd(TWorkMode mode);

private:
  struct Handles;
  class Transfer;

  std::unique_ptr<Handles> handles_;
  std::atomic<bool> busy_{false};
};

}  // namespace kdt::app
