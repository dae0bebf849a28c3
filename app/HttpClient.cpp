/*
 * Implements THttpClient on libcurl. The constructor configures one easy handle once, with
 * cookies, redirects, headers and callbacks. That handle is driven through a multi handle so that
 * Perform's loop can enforce a millisecond stall limit. Each Get builds a Transfer, which curl's
 * static callbacks reach through the data pointers set in Run. Header decides at each header
 * block's end whether the body starts, and Body writes to the caller's stream. Outcome ranks
 * captured callback exceptions, stalls, error statuses and curl codes into the exceptions the
 * header declares. An atomic busy flag keeps the client to one Get at a time.
 */
#include "app/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/Format.h"

namespace kdt::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char UserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
constexpr char AcceptHeader[] = "Accept: text/html, */*";
// Applied to both the first request and every redirect, so a redirect to any other scheme fails.
constexpr char AllowedProtocols[] = "http,https";

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TextList = std::unique_ptr<curl_slist, ListCleanup>;

// Never cleaned up: a download thread may still be running while the program ends.
void InitialiseLibrary() {
  // The function-local static runs curl_global_init once, thread-safely. It remembers a failure,
  // so every later client throws too.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) throw platform::Exception("The HTTP library cannot be initialised");
}

// No entries give a null list, which curl takes as no list. On a failed append, list's deleter
// frees the entries built so far.
TextList MakeList(const std::vector<std::string>& entries) {
  TextList list;
  for (const auto& entry : entries) {
    // The head changes only with the first entry.
    curl_slist* const head = curl_slist_append(list.get(), entry.c_str());
    if (head == nullptr) throw std::bad_alloc();
    // Released first because every append after the first returns the same head. Calling reset
    // with that equal pointer would free the list just taken back.
    static_cast<void>(list.release());
    list.reset(head);
  }
  return list;
}

struct SocketErrorText {
  int code;
  std::string_view text;
};

// Texts for EIdSocketError's message; a code missing here reads "Network error.".
constexpr SocketErrorText SocketErrorTexts[] = {
    {10013, "Permission denied."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10065, "No route to host."},
    {11001, "Host not found."},
};

constexpr int WsaTimedOut = 10060;
constexpr int WsaConnectionRefused = 10061;
constexpr int WsaConnectionReset = 10054;
constexpr int WsaHostNotFound = 11001;

// Maps the errno curl reports onto the Windows Sockets code with the same meaning. For example,
// EPIPE and ECONNRESET both become 10054.
std::optional<int> SocketErrorOfErrno(long error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return 10013;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
    case EPIPE:
      return WsaConnectionReset;
    case ETIMEDOUT:
      return WsaTimedOut;
    case ECONNREFUSED:
      return WsaConnectionRefused;
    case EHOSTUNREACH:
      return 10065;
    default:
      return std::nullopt;
  }
}

// Only network failures get a socket code. For connect and send/receive failures, errno refines
// the code, falling back to refused or reset when errno is 0 or unmapped. Any other result gives
// nothing, and Outcome then reports curl's text.
std::optional<int> SocketErrorOf(CURLcode result, long osError) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return WsaHostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return WsaTimedOut;
    case CURLE_COULDNT_CONNECT:
      return SocketErrorOfErrno(osError).value_or(WsaConnectionRefused);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return SocketErrorOfErrno(osError).value_or(WsaConnectionReset);
    default:
      return std::nullopt;
  }
}

// Bytes a URL may not carry raw go as %XX of the byte itself.
std::string EncodeUrl(std::string_view url) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Space, control bytes, DEL and 8-bit bytes are encoded. '%' and all other printable ASCII
    // pass raw, so an already encoded URL is not encoded twice. For example, byte 0xC0 becomes
    // "%C0".
    if (byte <= 0x20 || byte >= 0x7F) {
      encoded += '%';
      encoded += Hex[byte >> 4];
      encoded += Hex[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

bool IsSuccess(long status) {
  // Only 2xx counts as success; a 3xx left after redirects fails in Outcome.
  return status >= 200 && status <= 299;
}

}  // namespace

EIdSocketError::EIdSocketError(int lastError)
    : Exception([lastError] {
        // For example, 10061 gives "Socket error 10061: Connection refused.", and a code missing
        // from the table gets the generic text.
        const auto* const known =
            std::ranges::find(SocketErrorTexts, lastError, &SocketErrorText::code);
        const std::string_view text =
            known == std::end(SocketErrorTexts) ? "Network error." : known->text;
        return platform::Format("Socket error %d: %s", {std::int64_t{lastError}, text});
      }()),
      lastError_(lastError) {}

// The handle keeps its cookies and open connections from one Get to the next.
struct THttpClient::Handles {
  std::unique_ptr<CURLM, MultiCleanup> multi;
  std::unique_ptr<CURL, EasyCleanup> easy;
  // curl keeps pointers to these lists rather than copies, so they live as long as the handle that
  // uses them.
  TextList headers;
  TextList resolveOverrides;
  // curl writes its detailed message here. Run clears it before each transfer, so a previous
  // request's text is never reported.
  char errorText[CURL_ERROR_SIZE] = {};
};

// The state of one Get, reached from curl's callbacks.
class THttpClient::Transfer {
public:
  Transfer(THttpClient& client, platform::TStream& stream) : client_(client), stream_(stream) {}

  // Sets the callbacks once for the handle's lifetime.
  static void Install(CURL* easy);
  void Run(const std::string& url);

private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static int OnConnected(void* self, char* remoteAddress, char* localAddress, int remotePort,
                         int localPort);
  static int OnResolve(void* resolverState, void* reserved, void* self);

  std::size_t Header(std::string_view line);
  std::size_t Body(const char* data, std::size_t length);
  // Runs the transfer; false when it stalled.
  bool Perform(CURLcode& result);
  std::exception_ptr Outcome(bool completed, CURLcode result);
  long Status() const;

  THttpClient& client_;
  platform::TStream& stream_;
  CURL* easy_ = nullptr;
  std::string statusLine_;
  // Set by Header for a status of 400 or more. Outcome checks it before curl's result, because
  // curl reports that abort as a write error.
  std::optional<long> errorStatus_;
  // An exception thrown inside a callback is held here and rethrown after curl returns, since it
  // must not unwind through curl's C frames.
  std::exception_ptr failure_;
  // Set once a 2xx header block ends. It gates body writes and decides whether DoOnWorkEnd is
  // raised.
  bool begun_ = false;
  std::int64_t received_ = 0;
  // Set by the pre-request callback once connected. Stall timing starts only then, leaving resolve
  // and connect to ConnectTimeout.
  bool connected_ = false;
  Clock::time_point lastActivity_ = Clock::now();
};

// Static trampolines: curl passes back the Transfer that Run registered as each callback's data.
std::size_t THttpClient::Transfer::OnHeader(char* data, std::size_t size, std::size_t count,
                                            void* self) {
  return static_cast<Transfer*>(self)->Header({data, size * count});
}

std::size_t THttpClient::Transfer::OnBody(char* data, std::size_t size, std::size_t count,
                                          void* self) {
  return static_cast<Transfer*>(self)->Body(data, size * count);
}

int THttpClient::Transfer::OnConnected(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.connected_ = true;
  transfer.lastActivity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int THttpClient::Transfer::OnResolve(void*, void*, void* self) {
  // A nonzero return makes curl stop the resolve before the system resolver is asked.
  return static_cast<Transfer*>(self)->client_.UseSystemResolver ? 0 : 1;
}

long THttpClient::Transfer::Status() const {
  long status = 0;
  // Stays 0 until a response status has been read.
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Decides at the end of each response's headers, before any of its body
// arrives: an error status ends the transfer, a success starts the body.
std::size_t THttpClient::Transfer::Header(std::string_view line) {
  lastActivity_ = Clock::now();
  // Every response in a redirect chain brings a status line, so statusLine_ ends as the last one,
  // trimmed of CR and LF.
  if (line.starts_with("HTTP/")) {
    statusLine_ = line.substr(0, line.find_last_not_of("\r\n") + 1);
    return line.size();
  }
  // Only the blank line that closes a header block reaches the decision below; other lines only
  // count as activity.
  if (line != "\r\n" && line != "\n") return line.size();
  const long status = Status();
  if (status >= 400) {
    errorStatus_ = status;
    // Returning fewer bytes than given makes curl abort, so none of the error body is read.
    return 0;
  }
  // 1xx and 3xx blocks pass on, and begun_ keeps WorkBegin to once per transfer.
  if (IsSuccess(status) && !begun_) {
    curl_off_t length = -1;
    // length stays -1 when no length was sent, and the max turns it into the promised 0.
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    begun_ = true;
    try {
      client_.DoOnWorkBegin(TWorkMode::wmRead, std::max<std::int64_t>(length, 0));
    } catch (...) {
      failure_ = std::current_exception();
      return 0;
    }
  }
  return line.size();
}

// Bodies of redirects pass by unwritten.
std::size_t THttpClient::Transfer::Body(const char* data, std::size_t length) {
  lastActivity_ = Clock::now();
  if (!begun_) return length;
  try {
    stream_.WriteBuffer(data, length);
    // Only bytes written to the stream are counted. For example, blocks of 16384 and 100 bytes
    // report 16384 and then 16484.
    received_ += static_cast<std::int64_t>(length);
    client_.DoOnWork(TWorkMode::wmRead, received_);
  } catch (...) {
    failure_ = std::current_exception();
    // Aborts the transfer with a write error, which Outcome passes over in favour of failure_.
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

bool THttpClient::Transfer::Perform(CURLcode& result) {
  CURLM* const multi = client_.handles_->multi.get();
  if (curl_multi_add_handle(multi, easy_) != CURLM_OK) {
    throw platform::Exception("The HTTP request cannot be started");
  }
  // Removes the easy handle on every exit, including a throw or a stall, so the next Get can add
  // it again.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } const detach{multi, easy_};

  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      throw platform::Exception("The HTTP request failed inside the HTTP library");
    }
    // A running count of 0 means the transfer has finished, well or not; its code is read below.
    if (running == 0) break;
    // curl's own low-speed limit counts whole seconds; the stall limit is finer.
    auto wait = std::chrono::milliseconds(1000);
    // Until connected, curl's connect timeout governs, and the loop only wakes once a second.
    if (connected_) {
      // For example, with 30000 ms allowed and 29.6 s since the last activity, this waits 400 ms.
      // At or past 30 s, Perform gives up as stalled.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          lastActivity_ + client_.StallTimeout - Clock::now());
      if (left.count() <= 0) return false;
      wait = std::min(wait, left);
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  result = CURLE_OK;
  int queued = 0;
  // Drains every queued message. Only this transfer's handle is attached, so its done message sets
  // the result.
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  return true;
}

std::exception_ptr THttpClient::Transfer::Outcome(bool completed, CURLcode result) {
  // The checks run in order of cause: a callback's exception, then a stall, then an error status.
  // The curl code is examined only when none of these applies.
  if (failure_) return failure_;
  if (!completed) return std::make_exception_ptr(EIdSocketError(WsaTimedOut));
  if (errorStatus_) {
    return std::make_exception_ptr(
        EIdHTTPProtocolException(static_cast<int>(*errorStatus_), statusLine_));
  }
  // curl stops after MaxRedirects hops, and the status reported is that of the last 3xx.
  if (result == CURLE_TOO_MANY_REDIRECTS) {
    return std::make_exception_ptr(
        EIdHTTPProtocolException(static_cast<int>(Status()), statusLine_ + ": too many redirects"));
  }
  if (result != CURLE_OK) {
    long osError = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
    if (const auto socketError = SocketErrorOf(result, osError)) {
      return std::make_exception_ptr(EIdSocketError(*socketError));
    }
    // Prefers curl's detailed buffer text, else the generic text for the code.
    const char* const detail = client_.handles_->errorText[0] != '\0' ? client_.handles_->errorText
                                                                      : curl_easy_strerror(result);
    return std::make_exception_ptr(
        platform::Exception(platform::Format("HTTP request failed: %s", {detail})));
  }
  // A redirect without a place to go ends here too.
  const long status = Status();
  // For example, a 3xx without a Location arrives here with CURLE_OK and is thrown as a protocol
  // error.
  if (!IsSuccess(status)) {
    return std::make_exception_ptr(EIdHTTPProtocolException(static_cast<int>(status), statusLine_));
  }
  return nullptr;
}

// Only the functions are set here, because each Get has a new Transfer; Run points the data
// options at it.
void THttpClient::Transfer::Install(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &OnResolve);
}

void THttpClient::Transfer::Run(const std::string& url) {
  Handles& handles = *client_.handles_;
  easy_ = handles.easy.get();
  handles.errorText[0] = '\0';
  const std::string encodedUrl = EncodeUrl(url);
  // Rebuilt on every Get, so the ResolveOverrides current at that moment apply.
  handles.resolveOverrides = MakeList(client_.ResolveOverrides);
  curl_easy_setopt(easy_, CURLOPT_URL, encodedUrl.c_str());
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(client_.ConnectTimeout.count()));
  curl_easy_setopt(easy_, CURLOPT_RESOLVE, handles.resolveOverrides.get());
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(easy_, CURLOPT_RESOLVER_START_DATA, this);

  CURLcode result = CURLE_OK;
  const bool completed = Perform(result);
  const std::exception_ptr error = Outcome(completed, result);
  // Raised after Outcome and before the rethrow, so WorkEnd follows every WorkBegin, even for a
  // failed transfer. If it throws, that exception replaces error.
  if (begun_) client_.DoOnWorkEnd(TWorkMode::wmRead);
  if (error) std::rethrow_exception(error);
}

THttpClient::THttpClient() : handles_(std::make_unique<Handles>()) {
  InitialiseLibrary();
  handles_->multi.reset(curl_multi_init());
  handles_->easy.reset(curl_easy_init());
  handles_->headers = MakeList({AcceptHeader});
  // Checked after MakeList; a throw here frees whatever was made through the Handles' owning
  // pointers.
  if (!handles_->multi || !handles_->easy) {
    throw platform::Exception("The HTTP client cannot be created");
  }
  CURL* const easy = handles_->easy.get();
  // Keeps curl from using signals, which matters because Get runs on worker threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles_->errorText);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, AllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, AllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles_->headers.get());
  // An empty cookie file name starts the in-memory cookie store.
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  // Empty: no proxy, whatever the environment names.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  Transfer::Install(easy);
}

THttpClient::~THttpClient() = default;

void THttpClient::Get(const std::string& url, platform::TStream& stream) {
  bool idle = false;
  // The compare-exchange checks and claims the flag in one step, so a concurrent Get on any thread
  // throws instead of sharing the handle.
  if (!busy_.compare_exchange_strong(idle, true)) {
    throw platform::Exception("The HTTP client is already running a request");
  }
  // Clears busy_ on every exit, including an exception from the transfer.
  struct Release {
    std::atomic<bool>& busy;
    ~Release() { busy = false; }
  } const release{busy_};
  Transfer(*this, stream).Run(url);
}

// These virtuals forward to the events when set. An override that calls the base, as
// TLinkedHttpClient's do, keeps the events firing.
void THttpClient::DoOnWorkBegin(TWorkMode mode, std::int64_t expected) {
  if (OnWorkBegin) OnWorkBegin(*this, mode, expected);
}

void THttpClient::DoOnWork(TWorkMode mode, std::int64_t countSoFar) {
  if (OnWork) OnWork(*this, mode, countSoFar);
}

void THttpClient::DoOnWorkEnd(TWorkMode mode) {
  if (OnWorkEnd) OnWorkEnd(*this, mode);
}

}  // namespace kdt::app
