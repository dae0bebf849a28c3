#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/HttpClient.h"
#include "platform/Exception.h"

class QObject;

namespace kdt::app {

// What a download is given. The thread takes a copy when it starts, so a later
// folder choice does not disturb a download that runs.
struct DOWNLOAD_DATA {
  // The record's 1024-byte zero-terminated field held at most this much.
  static constexpr std::size_t MaxUrlLength = 1023;

  // 8-bit text in code page 1251.
  std::string Url;
  // Without the file name.
  std::u16string Folder;
};

// A URL longer than the record holds; it is refused, never cut.
class EUrlTooLong : public platform::Exception {
public:
  explicit EUrlTooLong(std::size_t length);
};

// Throws EUrlTooLong when url has more than MaxUrlLength characters.
void SetDownloadUrl(DOWNLOAD_DATA& data, std::string url);

// main.zip in the folder; a download never takes the name from its URL.
std::u16string DownloadFileName(const std::u16string& folder);

// How a download ended.
struct TDownloadResult {
  // main.zip was replaced by the whole new file.
  bool Delivered = false;
  // What the user is to be told in a warning box; empty when nothing.
  std::string Warning;
};

// The window's side of the HTTP client's work and of a download's end; every
// call runs on the window's thread.
class TDownloadReceiver {
public:
  virtual void IdHTTP1WorkBegin(TWorkMode mode, std::int64_t expected) = 0;
  virtual void IdHTTP1Work(TWorkMode mode, std::int64_t count) = 0;
  virtual void IdHTTP1WorkEnd(TWorkMode mode) = 0;
  virtual void DownloadEnded(const TDownloadResult& result) = 0;

protected:
  ~TDownloadReceiver() = default;
};

// Carries calls to a receiver onto the thread of its Qt context object, in the
// order they are made. Shared by the receiver and every download thread; once
// the receiver has disconnected, calls are dropped.
class TReceiverLink {
public:
  // context lives on the receiver's thread and goes with the receiver.
  TReceiverLink(QObject& context, TDownloadReceiver& receiver);

  // On the receiver's thread the call runs at once; from any other thread it
  // is queued to the context and runs unless the context is gone by then.
  void Post(std::function<void(TDownloadReceiver&)> call);
  // Called by the receiver before it goes.
  void Disconnect();

private:
  std::mutex mutex_;
  QObject* context_;
  TDownloadReceiver* receiver_;
  const std::thread::id receiverThread_;
};

// The window's HTTP client: its work events reach the receiver through the
// link, and it keeps the length the last response announced.
class TLinkedHttpClient : public THttpClient {
public:
  explicit TLinkedHttpClient(std::shared_ptr<TReceiverLink> link);

  TReceiverLink& Link() const { return *link_; }
  // The body length the server announced for the last successful response;
  // 0 when it announced none.
  std::int64_t AnnouncedLength() const { return announcedLength_; }

protected:
  void DoOnWorkBegin(TWorkMode mode, std::int64_t expected) override;
  void DoOnWork(TWorkMode mode, std::int64_t countSoFar) override;
  void DoOnWorkEnd(TWorkMode mode) override;

private:
  std::shared_ptr<TReceiverLink> link_;
  std::int64_t announcedLength_ = 0;
};

// The download thread's routine: gets data.Url into a temporary file beside
// main.zip in data.Folder and renames it over main.zip only when the server
// answered with success and the whole announced length arrived; whatever else
// happens, the temporary file is closed and removed and an earlier main.zip
// stays. The end goes to the client's receiver. Never throws.
void DownloadThreadProc(TLinkedHttpClient& client, const DOWNLOAD_DATA& data);

// Runs DownloadThreadProc on a detached thread that owns what it uses: the
// client, a copy of the record and, through the client, the link. Throws
// std::system_error when no thread can be made.
void StartDownloadThread(std::shared_ptr<TLinkedHttpClient> client, DOWNLOAD_DATA data);

}  // namespace kdt::app
