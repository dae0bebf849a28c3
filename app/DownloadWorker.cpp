/*
 * Runs a download on a detached thread. The HTTP client writes the body into a temporary file, the
 * file is checked against the announced length, and it is renamed to main.zip. The outcome reaches
 * the window as one TDownloadResult. Work events and the final result go through a shared
 * TReceiverLink. The link runs a call at once on the receiver's thread and otherwise queues it to
 * the Qt context, and it drops calls once Disconnect has run. An error status ends silently, two
 * socket errors give a warning, and any thrown exception gives a warning with its text.
 */
#include "app/DownloadWorker.h"

#include <QMetaObject>
#include <QObject>
#include <exception>
#include <utility>

#include "platform/Format.h"
#include "platform/PathNames.h"
#include "platform/TempFile.h"

namespace kdt::app {
namespace {

constexpr int WsaTimedOut = 10060;
constexpr int WsaHostNotFound = 11001;
constexpr std::uint32_t FilePermissions = 0666;

// Other socket errors, like an error status, end the download without a word.
std::string SocketErrorWarning(int lastError) {
  switch (lastError) {
    case WsaTimedOut:
      return "Истёк таймаут ожидания запроса к серверу.";
    case WsaHostNotFound:
      return "Не удалось подключится к удалённому серверу. Проверьте подключение сети.";
    default:
      return {};
  }
}

std::string FailureWarning(const char* detail) {
  return platform::Format("Архив не скачан: %s", {std::string_view(detail)});
}

TDownloadResult Download(TLinkedHttpClient& client, const DOWNLOAD_DATA& data) {
  const std::u16string target = DownloadFileName(data.Folder);
  // Named after main.zip, so the next download replaces what a killed one left.
  platform::TTempFile file(platform::ExtractFilePath(target), FilePermissions,
                           platform::ExtractFileName(target));
  try {
    client.Get(data.Url, file.Stream());
  } catch (const EIdHTTPProtocolException&) {
    // An error status leaves Delivered false and Warning empty, so the download ends without any
    // box.
    return {};
  } catch (const EIdSocketError& error) {
    return {false, SocketErrorWarning(error.LastError())};
  }
  const std::int64_t received = file.Stream().Size();
  const std::int64_t announced = client.AnnouncedLength();
  // announced is 0 when the server gave no length, so only a known length is checked. For example,
  // 500 bytes received of 1000 announced throws here, before any rename.
  if (announced > 0 && received != announced) {
    throw platform::Exception(
        platform::Format("получено %d байт из %d, объявленных сервером", {received, announced}));
  }
  // Only this rename replaces main.zip, so every earlier exit leaves the old file in place.
  if (!file.RenameTo(target)) {
    throw platform::Exception(
        platform::Format("файл %s не удалось заменить", {std::u16string_view(target)}));
  }
  return {true, {}};
}

}  // namespace

EUrlTooLong::EUrlTooLong(std::size_t length)
    : Exception(platform::Format(
          "Адрес архива длиной %d символов длиннее допустимых %d, загрузка не начата",
          {static_cast<std::int64_t>(length),
           static_cast<std::int64_t>(DOWNLOAD_DATA::MaxUrlLength)})) {}

void SetDownloadUrl(DOWNLOAD_DATA& data, std::string url) {
  // size counts bytes of the 1251 text, one per character. So 1023 is accepted and 1024 refused,
  // and data is left untouched when this throws.
  if (url.size() > DOWNLOAD_DATA::MaxUrlLength) throw EUrlTooLong(url.size());
  data.Url = std::move(url);
}

std::u16string DownloadFileName(const std::u16string& folder) {
  return folder + platform::PathDelimiter + u"main.zip";
}

// The thread that builds the link is taken as the receiver's thread, so the link must be made on
// the window's thread.
TReceiverLink::TReceiverLink(QObject& context, TDownloadReceiver& receiver)
    : context_(&context), receiver_(&receiver), receiverThread_(std::this_thread::get_id()) {}

void TReceiverLink::Post(std::function<void(TDownloadReceiver&)> call) {
  std::unique_lock lock(mutex_);
  // After Disconnect, every call is dropped, whichever thread posts it.
  if (receiver_ == nullptr) return;
  // A same-thread call runs with the mutex released, so a call that itself posts or disconnects
  // does not lock the non-recursive mutex twice.
  if (std::this_thread::get_id() == receiverThread_) {
    // The receiver goes only on its own thread, so it stays while the call runs.
    TDownloadReceiver& receiver = *receiver_;
    lock.unlock();
    call(receiver);
    return;
  }
  // Held until posted, so the context cannot go before the call is queued to it;
  // Qt drops the calls queued to a context that is destroyed.
  QMetaObject::invokeMethod(
      context_, [receiver = receiver_, call = std::move(call)] { call(*receiver); },
      Qt::QueuedConnection);
}

// Clearing both under the mutex means a Post on another thread either finishes queuing before this
// returns or sees null and drops its call.
void TReceiverLink::Disconnect() {
  const std::lock_guard lock(mutex_);
  context_ = nullptr;
  receiver_ = nullptr;
}

TLinkedHttpClient::TLinkedHttpClient(std::shared_ptr<TReceiverLink> link)
    : link_(std::move(link)) {}

void TLinkedHttpClient::DoOnWorkBegin(TWorkMode mode, std::int64_t expected) {
  // Stored before the event is posted, so Download can read it through AnnouncedLength once Get
  // returns.
  announcedLength_ = expected;
  link_->Post(
      [mode, expected](TDownloadReceiver& receiver) { receiver.IdHTTP1WorkBegin(mode, expected); });
  // The base still raises the OnWorkBegin event after the link has been given the call.
  THttpClient::DoOnWorkBegin(mode, expected);
}

void TLinkedHttpClient::DoOnWork(TWorkMode mode, std::int64_t countSoFar) {
  link_->Post(
      [mode, countSoFar](TDownloadReceiver& receiver) { receiver.IdHTTP1Work(mode, countSoFar); });
  THttpClient::DoOnWork(mode, countSoFar);
}

void TLinkedHttpClient::DoOnWorkEnd(TWorkMode mode) {
  link_->Post([mode](TDownloadReceiver& receiver) { receiver.IdHTTP1WorkEnd(mode); });
  THttpClient::DoOnWorkEnd(mode);
}

void DownloadThreadProc(TLinkedHttpClient& client, const DOWNLOAD_DATA& data) {
  TDownloadResult result;
  // Every exception is caught here, because one escaping a detached thread would end the program.
  // Each failure becomes a warning instead.
  try {
    result = Download(client, data);
  } catch (const std::exception& error) {
    result = {false, FailureWarning(error.what())};
  } catch (...) {
    result = {false, FailureWarning("неизвестная ошибка")};
  }
  // result is captured by copy, because the queued call may run after this thread has ended.
  client.Link().Post([result](TDownloadReceiver& receiver) { receiver.DownloadEnded(result); });
}

void StartDownloadThread(std::shared_ptr<TLinkedHttpClient> client, DOWNLOAD_DATA data) {
  // The lambda owns the shared client, and through it the link, so both outlive a window that
  // closes mid-download.
  std::thread([client = std::move(client), data = std::move(data)] {
    DownloadThreadProc(*client, data);
  }).detach();
}

}  // namespace kdt::app
