#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/Crc32.h"
#include "engine/ZABaseArchiver.h"
#include "engine/ZAConst.h"
#include "engine/ZAExcept.h"
#include "engine/crypto/AesCryptoTransform.h"
#include "engine/crypto/ZipCrypto.h"
#include "platform/Exception.h"
#include "platform/SecondCore.h"

namespace kdt {

namespace {

namespace Method {
constexpr std::uint16_t Stored = 0;
constexpr std::uint16_t Deflated = 8;
constexpr std::uint16_t Deflate64 = 9;
}  // namespace Method

constexpr std::size_t ChunkSize = TDecompressionBuffers::ChunkSize;
constexpr std::size_t StoredPortionSize = 65535;

// A size beyond the signed range claims more than any archive holds.
std::int64_t SaturatedSize(std::uint64_t size) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max()));
}

// Streams may deliver less than asked before their end; only 0 means the end.
std::size_t ReadUpTo(platform::TStream& stream, std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = stream.Read(buffer + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// A write error thrown by the stream counts as a short write: both mean the
// destination took no more.
std::size_t WriteUpTo(platform::TStream& stream, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  try {
    while (done < count) {
      const std::size_t put = stream.Write(bytes + done, count - done);
      if (put == 0) break;
      done += put;
    }
  } catch (const platform::EWriteError&) {
  }
  return done;
}

// The volume on which the item starts, with the archive's last volume.
TZAVolumeNumberInfo ItemStartVolume(const TZADirManager& directory, const TDirItem& item) {
  TZAVolumeNumberInfo volume;
  const std::uint16_t lastDisk = directory.EndRecord().DiskNumber;
  if (lastDisk != Marker16) {
    volume.LastNumber = lastDisk;
  } else if (directory.IsZip64()) {
    volume.LastNumber = static_cast<std::int32_t>(directory.Zip64Locator().TotalDisks) - 1;
  } else {
    volume.LastNumber = 0;
  }
  const std::uint16_t disk = item.Header.DiskNumberStart;
  if (disk != Marker16) {
    volume.SetVolumeNumber(disk);
  } else {
    volume.SetVolumeNumber(
        directory.IsZip64() ? static_cast<std::int32_t>(item.Zip64Info.DiskStart32) : 0);
  }
  return volume;
}

// Work run on the second core. It works on its owner's state, so it is
// waited for before it goes, taken or not.
class TWorkAhead {
public:
  explicit TWorkAhead(std::function<void()> work)
      : done_(platform::RunOnSecondCore(std::move(work))) {}
  TWorkAhead(const TWorkAhead&) = delete;
  TWorkAhead& operator=(const TWorkAhead&) = delete;
  ~TWorkAhead() {
    if (done_.valid()) done_.wait();
  }

  // Waits for the work; an exception it threw comes out here.
  void Take() { done_.get(); }

private:
  std::future<void> done_;
};

}  // namespace

class TZABaseArchiver::TItemDecompression {
public:
  TItemDecompression(TZABaseArchiver& archiver, platform::TStream& source,
                     platform::TStream& destination, const TDirItem& item,
                     std::int32_t windowLength, std::int64_t windowStart)
      : archiver_(archiver),
        source_(&source),
        destination_(destination),
        item_(item),
        windowLength_(windowLength),
        windowStart_(windowStart),
        volume_(ItemStartVolume(*archiver.dirManager_, item)) {}

  bool Run();

private:
  // False when the item is skipped.
  bool AcceptPassword(const TZAZipFileHeader& local);
  void Decrypt(std::uint8_t* data, std::size_t count);
  bool DecompressChunks(std::uint16_t method);
  bool ReadChunk(std::uint8_t* buffer, std::size_t count);
  bool OpenNextVolume();
  std::int64_t WriteStoredChunk(const std::uint8_t* data, std::size_t count);
  // inflateAhead: whether the second core may inflate the next piece.
  std::optional<std::int64_t> InflateChunk(TInflater& inflater, const std::uint8_t* input,
                                           std::size_t count, bool inflateAhead);
  // Whether the wanted window is complete.
  bool TrackWindow(std::int64_t producedBefore);
  void ReportProgress();
  bool Verify();

  TZABaseArchiver& archiver_;
  platform::TStream* source_;
  platform::TStream& destination_;
  const TDirItem& item_;
  const std::int32_t windowLength_;
  const std::int64_t windowStart_;
  TZAVolumeNumberInfo volume_;

  std::int64_t compressedSize_ = 0;
  std::int64_t consumed_ = 0;
  std::int64_t produced_ = 0;
  std::int64_t windowOffset_ = 0;
  std::uint32_t crc_ = 0;
  // One of the two schemes is used when the item is encrypted.
  TZipKey keys_;
  std::unique_ptr<TAESCryptoTransform> aes_;
};

bool TZABaseArchiver::TItemDecompression::Run() {
  if (IsAesItem(item_)) {
    aes_ = CreateAesReadTransform(item_, archiver_.compressionMethodCode_);
    aes_->GenerateKey(archiver_.password_);
  }
  const TZAZipFileHeader local = SkipFileHeader(
      *source_, std::size_t{item_.Header.FileNameLength} + item_.Header.ExtraFieldLength);

  // Sizes come from the central directory; the local header may hold zeros.
  compressedSize_ = SaturatedSize(item_.CompressedSize());
  if (archiver_.spanningMode_ == smNone) {
    const std::int64_t room = archiver_.dirManager_->CentralDirStart() - source_->Position();
    compressedSize_ = std::min(compressedSize_, room);
  }

  const std::int64_t window = windowStart_ + windowLength_;
  archiver_.progressTotal_ = window != 0 ? window : SaturatedSize(item_.UncompressedSize());
  if (archiver_.progressTotal_ == 0) archiver_.progressTotal_ = 2;
  archiver_.skipCurrentFile_ = false;

  const std::uint16_t method = item_.DataMethod;
  if (method == Method::Deflate64) throw EZAException(NativeError::Deflate64NotSupported, nullptr);
  if (method != Method::Stored && method != Method::Deflated) return false;

  if (item_.IsEncrypted()) {
    compressedSize_ -= static_cast<std::int64_t>(aes_ ? aes_->GetFileStorageStartBlockSize() +
                                                            aes_->GetFileStorageEndBlockSize()
                                                      : ZipKeyHeaderSize);
    if (!AcceptPassword(local)) return false;
  }
  return DecompressChunks(method) && Verify();
}

bool TZABaseArchiver::TItemDecompression::AcceptPassword(const TZAZipFileHeader& local) {
  // Every try reads the encryption header again.
  const std::int64_t headerPosition = source_->Position();
  std::string& password = archiver_.password_;
  bool& skip = archiver_.skipCurrentFile_;
  for (;;) {
    source_->SetPosition(headerPosition);
    bool right = false;
    if (aes_) {
      aes_->LoadFileStorageStartBlock(*source_, 0);
      right = aes_->CheckPassword(password, item_);
    } else if (!password.empty()) {
      right =
          ZipInitPassword(*source_, password, local.Flags, local.LastModTime, local.Crc32, keys_);
    }
    // The password test decides by the whole item, right or wrong here.
    if (archiver_.passwordProbe_ || right) return true;
    archiver_.DoOnPassword(item_.StoredName, password, skip);
    if (skip) return false;
    if (aes_ && aes_->GetPassword() != password) aes_->GenerateKey(password);
  }
}

void TZABaseArchiver::TItemDecompression::Decrypt(std::uint8_t* data, std::size_t count) {
  if (!item_.IsEncrypted()) return;
  const std::span<std::uint8_t> bytes(data, count);
  if (aes_) {
    aes_->DecryptBuffer(bytes, bytes);
  } else {
    ZipDecryptBuffer(bytes, keys_);
  }
}

bool TZABaseArchiver::TItemDecompression::DecompressChunks(std::uint16_t method) {
  TDecompressionBuffers& buffers = archiver_.decompressionBuffers_;
  TInflater* const inflater = method == Method::Deflated ? &buffers.Inflater() : nullptr;
  const bool windowed = windowStart_ != 0 || windowLength_ != 0;
  const auto chunkAt = [this](std::int64_t offset) {
    return static_cast<std::size_t>(std::min<std::int64_t>(ChunkSize, compressedSize_ - offset));
  };
  // Decryption takes about as long as inflating. In a single-file archive,
  // where a read raises no volume request, the next chunk is read and
  // decrypted on the second core while this one is inflated and written; a
  // failed read there shows where this loop would have read the chunk.
  const bool readAhead = item_.IsEncrypted() && archiver_.spanningMode_ == smNone;
  std::size_t slot = 0;
  bool aheadRead = false;
  std::optional<TWorkAhead> ahead;

  while (consumed_ < compressedSize_) {
    const std::size_t count = chunkAt(consumed_);
    std::uint8_t* const data = buffers.Input(slot, count);
    if (ahead) {
      ahead->Take();
      ahead.reset();
      if (!aheadRead) return false;
    } else {
      if (!ReadChunk(data, count)) return false;
      Decrypt(data, count);
    }
    const std::int64_t next = consumed_ + static_cast<std::int64_t>(count);
    if (readAhead && next < compressedSize_) {
      const std::size_t nextCount = chunkAt(next);
      std::uint8_t* const nextData = buffers.Input(1 - slot, nextCount);
      ahead.emplace([this, nextData, nextCount, &aheadRead] {
        aheadRead = ReadChunk(nextData, nextCount);
        if (aheadRead) Decrypt(nextData, nextCount);
      });
    }

    const std::optional<std::int64_t> output =
        inflater ? InflateChunk(*inflater, data, count, !readAhead) : WriteStoredChunk(data, count);
    if (!output) return false;

    const std::int64_t producedBefore = produced_;
    produced_ += *output;
    consumed_ = next;
    if (windowed && TrackWindow(producedBefore)) break;
    if (archiver_.cancelRequested_) break;
    slot = 1 - slot;
  }
  return true;
}

bool TZABaseArchiver::TItemDecompression::ReadChunk(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = ReadUpTo(*source_, buffer, count);
  while (done < count) {
    if (!OpenNextVolume()) return false;
    const std::size_t got = ReadUpTo(*source_, buffer + done, count - done);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

bool TZABaseArchiver::TItemDecompression::OpenNextVolume() {
  // Only a spanned archive goes on elsewhere: reopening a single file, or
  // asking past the last volume, would read unrelated bytes as item data.
  if (archiver_.spanningMode_ == smNone || volume_.Number >= volume_.LastNumber) return false;
  volume_.SetVolumeNumber(volume_.Number + 1);
  archiver_.OpenVolume(volume_);
  // A volume request answered with no file leaves the old volume current.
  if (archiver_.currentVolume_.Number != volume_.Number) return false;
  source_ = archiver_.openStream_;
  source_->SetPosition(0);
  return true;
}

std::int64_t TZABaseArchiver::TItemDecompression::WriteStoredChunk(const std::uint8_t* data,
                                                                   std::size_t count) {
  std::int64_t written = 0;
  for (std::size_t handled = 0; handled < count;) {
    const std::uint8_t* const portion = data + handled;
    const std::size_t length = std::min(StoredPortionSize, count - handled);
    crc_ = Crc32Update(crc_, portion, length);
    handled += length;
    archiver_.progressPosition_ = consumed_ + static_cast<std::int64_t>(handled);
    ReportProgress();
    if (archiver_.cancelRequested_) break;
    if (!archiver_.WriteToStreamWithOnDiskFull(destination_, portion, length)) break;
    written += static_cast<std::int64_t>(length);
  }
  return written;
}

std::optional<std::int64_t> TZABaseArchiver::TItemDecompression::InflateChunk(
    TInflater& inflater, const std::uint8_t* input, std::size_t count, bool inflateAhead) {
  inflater.SetInput(input, count);
  TDecompressionBuffers& buffers = archiver_.decompressionBuffers_;
  std::size_t slot = 0;
  TInflateResult pieceResult = TInflateResult::DataError;
  std::size_t pieceMade = 0;
  std::optional<TWorkAhead> piece;
  // Counted here: the inflater's own count runs ahead with the next piece.
  std::int64_t inflated = inflater.TotalOut();
  std::int64_t written = 0;
  for (;;) {
    archiver_.progressPosition_ = inflated;
    ReportProgress();
    if (archiver_.cancelRequested_) break;
    std::uint8_t* const output = buffers.Output(slot);
    std::size_t made = 0;
    TInflateResult result = TInflateResult::DataError;
    if (piece) {
      piece->Take();
      piece.reset();
      made = pieceMade;
      result = pieceResult;
    } else {
      // With a whole chunk of room, only used-up input stops the inflater short.
      result = inflater.Inflate(output, ChunkSize, made);
    }
    inflated += static_cast<std::int64_t>(made);
    if (result == TInflateResult::NoProgress) break;
    if (result == TInflateResult::DataError) return std::nullopt;
    const bool more = result != TInflateResult::End;
    // A full buffer means the inflater has more output for the input it holds:
    // that next piece inflates while this one is written. It is only a guess
    // until this loop takes it, so the events of this piece still come first.
    // Short of a full buffer the input is used up, and the next call is cheap.
    if (inflateAhead && more && made == ChunkSize) {
      slot = 1 - slot;
      std::uint8_t* const next = buffers.Output(slot);
      piece.emplace([&inflater, next, &pieceResult, &pieceMade] {
        pieceResult = inflater.Inflate(next, ChunkSize, pieceMade);
      });
    }
    if (!archiver_.WriteToStreamWithOnDiskFull(destination_, output, made)) break;
    crc_ = Crc32Update(crc_, output, made);
    written += static_cast<std::int64_t>(made);
    if (!more) break;
  }
  return written;
}

bool TZABaseArchiver::TItemDecompression::TrackWindow(std::int64_t producedBefore) {
  if (produced_ < windowStart_) {
    // Nothing wanted yet: the next chunk overwrites this one.
    destination_.SetPosition(0);
    return false;
  }
  if (producedBefore < windowStart_) windowOffset_ = windowStart_ - producedBefore;
  if (windowLength_ > 0 && windowStart_ + windowLength_ <= produced_) {
    if (windowStart_ > 0) destination_.SetPosition(windowOffset_);
    return true;
  }
  return false;
}

void TZABaseArchiver::TItemDecompression::ReportProgress() {
  if (!archiver_.reportProgress_) return;
  const double fraction = static_cast<double>(archiver_.progressPosition_) /
                          static_cast<double>(archiver_.progressTotal_);
  archiver_.DoOnFileProgress(item_.StoredName, fraction * 100.0, item_.PendingOperation, ppProcess,
                             archiver_.cancelRequested_);
  if (archiver_.cancelRequested_) return;
  archiver_.DoOnOverallProgress(
      (fraction + archiver_.processedCount_) / archiver_.taggedCount_ * 100.0,
      item_.PendingOperation, ppProcess, archiver_.cancelRequested_);
}

bool TZABaseArchiver::TItemDecompression::Verify() {
  if (windowLength_ != 0) return true;
  if (static_cast<std::uint64_t>(produced_) != item_.UncompressedSize()) return false;
  if (aes_) {
    aes_->LoadFileStorageEndBlock(*source_, 0);
    return !aes_->IsDirItemCorrupted(item_, crc_);
  }
  // Items of the alternative format carry no checksum the engine can compare.
  if (item_.Header.VersionNeeded >= AlternativeFormatVersion) return true;
  return crc_ == item_.Header.Crc32;
}

bool TZABaseArchiver::InternalDecompressFile(platform::TStream& source,
                                             platform::TStream& destination, const TDirItem& item,
                                             std::int32_t windowLength, std::int64_t windowStart) {
  return TItemDecompression(*this, source, destination, item, windowLength, windowStart).Run();
}

bool TZABaseArchiver::WriteToStreamWithOnDiskFull(platform::TStream& destination,
                                                  const void* buffer, std::size_t count) {
  const auto* const bytes = static_cast<const std::uint8_t*>(buffer);
  for (;;) {
    const std::size_t written = WriteUpTo(destination, bytes, count);
    if (written == count) return true;
    bool cancel = true;
    DoOnDiskFull(-1, fileName_, cancel);
    if (cancel) {
      cancelRequested_ = true;
      return false;
    }
    // Back to where this write began; found only now, so a destination that
    // cannot seek still takes every write that succeeds.
    destination.Seek(-static_cast<std::int64_t>(written), platform::SeekOrigin::Current);
  }
}

void TZABaseArchiver::SeekItemLocalHeader(const TDirItem& item) {
  OpenVolume(ItemStartVolume(*dirManager_, item));
  openStream_->SetPosition(static_cast<std::int64_t>(item.LocalHeaderOffset()));
}

void TZABaseArchiver::ExtractItem(std::int32_t index, platform::TStream& destination,
                                  std::int32_t windowLength, std::int64_t windowStart) {
  const TZADirArray& directory = dirManager_->Directory();
  if (index < 0 || index >= directory.GetCount()) {
    throw EZAException(NativeError::ExtractIndexRange, this);
  }
  const TDirItem& item = directory.GetItemPtr(index);
  const TDecompressionBuffers::THold buffers(decompressionBuffers_);
  SeekItemLocalHeader(item);
  const bool verified =
      InternalDecompressFile(*openStream_, destination, item, windowLength, windowStart);
  if (!verified && !cancelRequested_ && !extractCorruptedFiles_ && !skipCurrentFile_) {
    throw EZAException(NativeError::ItemDoesNotVerify, this);
  }
}

}  // namespace kdt
