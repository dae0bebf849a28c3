/*
 * Finds the end-of-central-directory record near the end of the archive stream, with its Zip64
 * locator and record when present, and reads the central directory into directory_, switching
 * volumes in a spanned archive. LoadDir sets the order: end record, Zip64 records, entries, then
 * the length of any prefix in front of the ZIP data, which is added to offsets that count from the
 * ZIP data. When the end record or the entries cannot be read and the archiver allows repair, the
 * directory is instead rebuilt by scanning the stream for local headers. Searches go through
 * TForwardSearch and entry reads through TDirectoryReader, both on the current archive stream,
 * which OpenVolume may replace.
 */
#include "engine/ZADirManager.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ZABaseArchiver.h"
#include "engine/ZAConst.h"
#include "engine/ZAExcept.h"
#include "engine/ZipNames.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

namespace kdt {

namespace {

// The longest comment, the record itself and some slack.
constexpr std::int64_t EndSearchWindow = 65600;
constexpr std::size_t SignatureSearchChunk = 10000;
constexpr std::size_t HeaderSearchChunk = 65535;
constexpr std::size_t DirectoryBufferSize = 64 * 1024;
// A longer local extra field marks the bytes as a false header match.
constexpr std::uint16_t MaxRebuiltExtraLength = 260;

constexpr std::array<std::uint8_t, 4> LocalHeaderBytes{0x50, 0x4B, 0x03, 0x04};
constexpr std::array<std::uint8_t, 4> DataDescriptorBytes{0x50, 0x4B, 0x07, 0x08};
// Indexed by the AES strength field minus one, so strengths 1 to 3 map to 128, 192 and 256 bits.
constexpr std::array<TZACryptoAlgorithm, 3> AesByStrength{caAES_128, caAES_192, caAES_256};

constexpr std::int64_t Size64(std::size_t size) {
  return static_cast<std::int64_t>(size);
}

// An offset above the signed range gives no position instead of turning negative.
std::optional<std::int64_t> ToPosition(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// Puts the stream back where it was when the keeper leaves scope, also when an exception passes,
// so searches and header checks leave the caller's position alone.
class TPositionKeeper {
public:
  explicit TPositionKeeper(platform::TStream& stream)
      : stream_(stream), position_(stream.Position()) {}
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;
  ~TPositionKeeper() { stream_.SetPosition(position_); }

private:
  platform::TStream& stream_;
  std::int64_t position_;
};

// Fewer than count bytes only at the end of the stream.
std::size_t ReadUpTo(platform::TStream& stream, std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = stream.Read(buffer + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Searches forward in chunks read from the stream. The last chunk is kept, so
// a series of searches moving through the archive reads each part about once.
class TForwardSearch {
public:
  // The stream size is taken once here; the empty chunk at 0 makes the first Find load one.
  TForwardSearch(platform::TStream& stream, std::size_t chunkSize)
      : stream_(stream), size_(stream.Size()), chunk_(chunkSize) {}

  // The first occurrence at or after start; -1 when there is none or when
  // fewer than minRemaining bytes follow its start.
  std::int64_t Find(std::int64_t start, std::span<const std::uint8_t> pattern,
                    std::int64_t minRemaining) {
    const TPositionKeeper keeper(stream_);
    const std::int64_t length = Size64(pattern.size());
    // Only starts at which the whole pattern fits before the size are tried.
    for (std::int64_t from = start; from + length <= size_;) {
      // A chunk is loaded at from when from lies in front of it or the pattern would cross its
      // end.
      if (from < chunkStart_ || from + length > ChunkEnd()) {
        Load(from);
        if (from + length > ChunkEnd()) return -1;  // the stream ended before its size
      }
      const auto first = chunk_.begin() + (from - chunkStart_);
      const auto last = chunk_.begin() + Size64(chunkLength_);
      // Example: after a 10000-byte chunk at 0 with no hit, a 4-byte pattern goes on at 9997,
      // which catches an occurrence starting in the last three bytes.
      const auto hit = std::search(first, last, pattern.begin(), pattern.end());
      if (hit != last) {
        const std::int64_t found = chunkStart_ + (hit - chunk_.begin());
        // A later occurrence would have even fewer bytes behind it, so the first one decides.
        // Example: minRemaining 30 in a 1000-byte stream and a hit at 980 give -1.
        return size_ - found >= minRemaining ? found : -1;
      }
      // The next chunk overlaps this one where an occurrence could begin but not end.
      from = ChunkEnd() - length + 1;
    }
    return -1;
  }

private:
  std::int64_t ChunkEnd() const { return chunkStart_ + Size64(chunkLength_); }

  // Reads a full chunk from from, or less at the stream's end; chunkLength_ holds what came.
  void Load(std::int64_t from) {
    stream_.SetPosition(from);
    chunkStart_ = from;
    chunkLength_ = ReadUpTo(stream_, chunk_.data(), chunk_.size());
  }

  platform::TStream& stream_;
  std::int64_t size_;
  std::vector<std::uint8_t> chunk_;
  std::int64_t chunkStart_ = 0;
  std::size_t chunkLength_ = 0;
};

// A match needs a whole fixed local header behind it, so signature bytes close to the end are not
// taken.
std::int64_t FindLocalHeader(TForwardSearch& search, std::int64_t start) {
  return search.Find(start, LocalHeaderBytes, Size64(TZAZipFileHeader::Size));
}

// Sequential reads through a buffer, so an entry of the central directory
// costs no stream call of its own. A short read throws as the stream's would.
class TDirectoryReader {
public:
  explicit TDirectoryReader(platform::TStream& stream) : buffer_(DirectoryBufferSize) {
    Attach(stream);
  }

  // Goes on from the stream's current position.
  void Attach(platform::TStream& stream) {
    stream_ = &stream;
    size_ = stream.Size();
    streamPosition_ = stream.Position();
    begin_ = end_ = 0;
  }

  // The stream runs ahead by the unread buffered bytes. Example: starting at 0, one refill of
  // 65536 bytes with 100 taken gives 65536 - 65436 = 100.
  std::int64_t Position() const { return streamPosition_ - Size64(end_ - begin_); }
  std::int64_t Remaining() const { return size_ - Position(); }

  // Refills whenever the buffer is used up, so one read may span several refills; the stream's end
  // throws from Refill.
  void Read(void* target, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(target);
    while (count > 0) {
      if (begin_ == end_) Refill();
      const std::size_t taken = std::min(count, end_ - begin_);
      std::copy_n(buffer_.begin() + Size64(begin_), taken, bytes);
      begin_ += taken;
      bytes += taken;
      count -= taken;
    }
  }

  // Bytes is a container built from a count and a fill value that offers data().
  template <typename Bytes>
  Bytes ReadAs(std::size_t count) {
    Bytes bytes(count, 0);
    Read(bytes.data(), count);
    return bytes;
  }

private:
  // Reads a whole buffer ahead, so afterwards the stream's own position lies beyond Position().
  void Refill() {
    const std::size_t got = stream_->Read(buffer_.data(), buffer_.size());
    if (got == 0) throw platform::EReadError();
    begin_ = 0;
    end_ = got;
    streamPosition_ += Size64(got);
  }

  platform::TStream* stream_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t streamPosition_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A strength outside 1 to 3 leaves the algorithm as it was. The method given in the field replaces
// the header's as the method of the data.
void TakeAesField(TDirItem& item, const TZAExtraFieldDataBlock& block) {
  const auto aes = ParseAesExtraField(block.BlockData);
  if (!aes) return;
  if (aes->Strength >= 1 && aes->Strength <= AesByStrength.size()) {
    item.CryptoAlgorithm = AesByStrength[aes->Strength - 1U];
  }
  item.DataMethod = aes->CompressionMethod;
}

// Takes an index rather than an item so that a Unicode name goes through SetItemName and the name
// index. SetItemName changes no count, so the item reference stays valid across it.
void TakeExtraField(TZADirArray& directory, std::int32_t index,
                    std::span<const std::uint8_t> bytes) {
  TDirItem& item = directory.GetItemPtr(index);
  // Cleared first so Zip64 information from an earlier parse of this slot does not remain.
  item.HasZip64Info = false;
  item.ExtraBlocks = SplitExtraField(bytes);
  for (const TZAExtraFieldDataBlock& block : item.ExtraBlocks) {
    switch (block.HeaderId) {
      case ExtraHeaderId::Zip64:
        item.Zip64Info = ParseZip64ExtendedInfo(block.BlockData, item.Header);
        item.HasZip64Info = true;
        break;
      case ExtraHeaderId::UnicodeName:
        if (auto name = UnicodeNameOf(block)) directory.SetItemName(index, std::move(*name));
        break;
      case ExtraHeaderId::Aes:
        if (item.Header.VersionNeeded < AlternativeFormatVersion) TakeAesField(item, block);
        break;
      default:
        break;
    }
  }
}

// Once the header holds Marker32, only the 64-bit field is updated. Example: an offset of
// 4294967296 does not fit below Marker32, so the header gets Marker32, the value goes into the
// Zip64 information and that information is flagged as present.
void SetLocalHeaderOffset(TDirItem& item, std::uint64_t offset) {
  if (item.Header.LocalHeaderOffset == Marker32) {
    item.Zip64Info.LocalHeaderOffset64 = offset;
  } else if (offset < Marker32) {
    item.Header.LocalHeaderOffset = static_cast<std::uint32_t>(offset);
  } else {
    // Cut to 32 bits it would point into other data; a writer stores it this way.
    item.Header.LocalHeaderOffset = Marker32;
    item.Zip64Info.LocalHeaderOffset64 = offset;
    item.HasZip64Info = true;
  }
}

// A local header has no made-by version, comment, disk or attribute fields: made-by copies the
// needed version, the others keep their defaults, and an empty item with no data descriptor flag
// is taken for a folder.
TZAZipCentralDir CentralHeaderOf(const TZAZipFileHeader& local) {
  const bool folder =
      local.UncompressedSize == 0 && (local.Flags & GeneralFlag::DataDescriptor) == 0;
  return {.Signature = local.Signature,
          .VersionMadeBy = local.VersionNeeded,
          .VersionNeeded = local.VersionNeeded,
          .Flags = local.Flags,
          .CompressionMethod = local.CompressionMethod,
          .LastModTime = local.LastModTime,
          .LastModDate = local.LastModDate,
          .Crc32 = local.Crc32,
          .CompressedSize = local.CompressedSize,
          .UncompressedSize = local.UncompressedSize,
          .FileNameLength = local.FileNameLength,
          .ExtraFieldLength = local.ExtraFieldLength,
          .ExternalAttributes =
              folder ? platform::FileAttr::faDirectory : platform::FileAttr::faArchive};
}

}  // namespace

// A stream other than the archiver's open one counts as custom, and OpenVolume then leaves it in
// place.
TZADirManager::TZADirManager(platform::TStream& stream, bool createNew, TZABaseArchiver& archiver)
    : archiveStream_(&stream),
      createNew_(createNew),
      isCustomStream_(&stream != archiver.OpenStream()),
      archiver_(archiver) {
  InitCentralDirEnd();
}

// Leaves an empty directory and an end record with only its signature set.
void TZADirManager::InitCentralDirEnd() {
  directory_.SetCount(0);
  endRecord_ = TZAZipCentralDirEnd{.Signature = Signature::CentralDirEnd};
}

// Reads at most the last EndSearchWindow bytes and scans them backwards for the signature in
// little-endian byte order. Example: in a 100000-byte stream the window starts at 34400, in a
// 50000-byte one at 0. The stream position is restored; position is absolute, and commentBytes_
// keeps the comment of the record taken.
bool TZADirManager::GetCentralDirEnd(TZAZipCentralDirEnd& record, std::int64_t& position,
                                     std::uint32_t signature) {
  commentBytes_.clear();
  record = {};
  position = -1;
  platform::TStream& stream = ArchiveStream();
  const TPositionKeeper keeper(stream);
  const std::int64_t size = stream.Size();
  const std::int64_t windowStart = size - std::min(size, EndSearchWindow);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - windowStart));
  stream.SetPosition(windowStart);
  stream.ReadBuffer(tail.data(), tail.size());

  const std::array<std::uint8_t, 4> wanted{
      static_cast<std::uint8_t>(signature), static_cast<std::uint8_t>(signature >> 8),
      static_cast<std::uint8_t>(signature >> 16), static_cast<std::uint8_t>(signature >> 24)};
  // The first candidate from the end with a whole record and a matching comment length wins;
  // signature bytes inside the comment fail the length check.
  for (std::size_t end = tail.size(); end >= wanted.size(); --end) {
    const std::size_t at = end - wanted.size();
    if (!std::equal(wanted.begin(), wanted.end(), tail.begin() + Size64(at))) continue;
    const std::size_t behind = tail.size() - at;
    if (behind < TZAZipCentralDirEnd::Size) continue;
    record = ParseCentralDirEnd(std::span<const std::uint8_t, TZAZipCentralDirEnd::Size>(
        tail.data() + at, TZAZipCentralDirEnd::Size));
    // Only a record whose comment reaches exactly to the end is the real one.
    if (behind - TZAZipCentralDirEnd::Size != record.CommentLength) continue;
    position = windowStart + Size64(at);
    commentBytes_.assign(tail.begin() + Size64(at + TZAZipCentralDirEnd::Size), tail.end());
    return true;
  }
  return false;
}

// Fills endRecord_ on the way; with repair allowed the answer is true either way, as LoadDir can
// rebuild.
bool TZADirManager::HasCentralDirEnd() {
  std::int64_t position = -1;
  const bool found = GetCentralDirEnd(endRecord_, position, Signature::CentralDirEnd);
  return archiver_.AllowRepair() || found;
}

void TZADirManager::LoadDir() {
  TZAVolumeNumberInfo volume;
  InitCentralDirEnd();
  stubLength_ = 0;
  TZAZipCentralDirEnd end;
  std::int64_t position = -1;
  // RebuildFromLocalHeaders throws in a spanned archive or when it finds no local header.
  if (!GetCentralDirEnd(end, position, Signature::CentralDirEnd)) {
    RebuildFromLocalHeaders();
    return;
  }
  endRecord_ = end;
  ReadZip64Records(position);
  // A count marker without Zip64 records leaves the number of entries unknown.
  if (!isZip64_ && endRecord_.TotalEntries == Marker16) {
    RebuildFromLocalHeaders();
    return;
  }

  // Marker values mean the disk numbers are kept in the Zip64 records.
  const std::int64_t firstDisk = endRecord_.CentralDirStartDisk != Marker16
                                     ? endRecord_.CentralDirStartDisk
                                 : isZip64_ ? zip64End_.CentralDirStartDisk
                                            : 0;
  const std::int64_t lastDisk = endRecord_.DiskNumber != Marker16 ? endRecord_.DiskNumber
                                : isZip64_ ? std::int64_t{zip64Locator_.TotalDisks} - 1
                                           : 0;
  volume.Kind = vnkCustom;
  volume.Number = static_cast<std::int32_t>(firstDisk);
  volume.LastNumber = static_cast<std::int32_t>(lastDisk);
  const bool multiVolume = archiver_.SpanningMode() != smNone;
  // Only a spanned archive moves to the volume where the directory starts.
  if (multiVolume) OpenVolume(volume);

  // In a single file the directory is found back from the end records by its
  // size, so whatever stands in front of the ZIP data does not matter here.
  const std::uint64_t storedOffset =
      isZip64_ ? zip64End_.CentralDirOffset : endRecord_.CentralDirOffset;
  const std::uint64_t storedSize = isZip64_ ? zip64End_.CentralDirSize : endRecord_.CentralDirSize;
  const std::uint64_t entries =
      isZip64_ ? zip64End_.TotalEntries & 0xFFFFFFFFU : endRecord_.TotalEntries;
  // Example: in a single file, an end record at 5000 (after the Zip64 records are passed) and a
  // directory size of 460 give a start of 4540, even with a stored offset of 4000; a size beyond
  // the position leaves no start.
  std::optional<std::int64_t> start;
  if (multiVolume) {
    start = ToPosition(storedOffset);
  } else if (storedSize <= static_cast<std::uint64_t>(position)) {
    start = position - static_cast<std::int64_t>(storedSize);
  }
  // Every entry takes at least its fixed header, so a count the file cannot
  // hold ends in a short read anyway; knowing it now spares the allocation.
  const bool entriesFit =
      entries == 0 ||
      (start && entries <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) &&
       (multiVolume || entries <= static_cast<std::uint64_t>(ArchiveStream().Size() - *start) /
                                      TZAZipCentralDir::Size));
  // Without a fitting count the directory stays empty and nothing is allocated.
  if (entriesFit) {
    directory_.SetCount(static_cast<std::int32_t>(entries));
    if (start) ArchiveStream().SetPosition(*start);
  }

  bool damaged = false;
  try {
    // An unfitting count joins the read failures, and any exception from reading, not only a read
    // error, leads to a rebuild when repair is allowed.
    if (!entriesFit) throw platform::EReadError();
    ReadEntries(static_cast<std::int32_t>(entries), volume);
  } catch (...) {
    if (!archiver_.AllowRepair()) throw;
    damaged = true;
  }
  if (damaged) {
    RebuildFromLocalHeaders();
    return;
  }

  // Without repair, a single file must hold all compressed sizes together. Example: sizes 600 and
  // 500 in a 1000-byte file throw at the second item.
  if (!archiver_.AllowRepair() && !multiVolume) {
    auto left = static_cast<std::uint64_t>(ArchiveStream().Size());
    for (std::int32_t i = 0; i < directory_.GetCount(); ++i) {
      const std::uint64_t packed = directory_.GetItemPtr(i).CompressedSize();
      if (packed > left) throw EZAException(NativeError::SizesExceedArchive, nullptr);
      left -= packed;
    }
  }
  // The prefix is only looked for when the archive has one disk.
  if (lastDisk == 0) CalculateStubSize(position);
  if (OffsetsCountFromZipData()) ApplyStubOffset();
}

// On entry position is that of the end record; on return it is moved back over the locator and the
// Zip64 end record, both taken to lie directly in front, so it marks where the central directory
// ends.
void TZADirManager::ReadZip64Records(std::int64_t& position) {
  platform::TStream& stream = ArchiveStream();
  constexpr std::int64_t locatorSize = Size64(TZAZip64CentralDirEndLocator::Size);
  constexpr std::int64_t recordSize = Size64(TZAZip64CentralDirEnd::Size);
  // The locator is read only when there is room for it in front of the end record.
  if (position > locatorSize) {
    stream.SetPosition(position - locatorSize);
    zip64Locator_ = ReadZip64Locator(stream);
    isZip64_ = zip64Locator_.Signature == Signature::Zip64CentralDirEndLocator;
    if (isZip64_) position -= locatorSize;
  }
  if (!isZip64_) return;
  bool found = false;
  // The record must lie wholly inside the stream; one that does not is missing.
  if (position > recordSize &&
      zip64Locator_.Zip64EndOffset <= static_cast<std::uint64_t>(stream.Size() - recordSize)) {
    stream.SetPosition(static_cast<std::int64_t>(zip64Locator_.Zip64EndOffset));
    zip64End_ = ReadZip64CentralDirEnd(stream);
    found = zip64End_.Signature == Signature::Zip64CentralDirEnd;
  }
  // Called before LoadDir's repair block, so this throws even when repair is allowed.
  if (!found) throw EZAException(NativeError::NoZip64End, nullptr);
  position -= recordSize;
}

// Entries are read in order, so SetItemName appends each name at its item's index.
void TZADirManager::ReadEntries(std::int32_t count, TZAVolumeNumberInfo& volume) {
  const bool multiVolume = archiver_.SpanningMode() != smNone;
  const bool oemFileNames = archiver_.Options().OEMFileNames;
  TDirectoryReader reader(ArchiveStream());
  for (std::int32_t i = 0; i < count; ++i) {
    // In a spanned archive, a volume with less than a fixed header left is done and the next one
    // is opened; the reader goes on from the new stream's current position.
    if (multiVolume && reader.Remaining() < Size64(TZAZipCentralDir::Size)) {
      volume.SetVolumeNumber(volume.Number + 1);
      OpenVolume(volume);
      reader.Attach(ArchiveStream());
    }
    // Taken after any volume switch, so it is the position on the volume where the first entry
    // starts.
    if (i == 0) centralDirStart_ = reader.Position();
    std::array<std::uint8_t, TZAZipCentralDir::Size> fixed{};
    reader.Read(fixed.data(), fixed.size());
    TDirItem& item = directory_.GetItemPtr(i);
    item.Header = ParseCentralDir(fixed);
    // Starts as the header's method; an AES field may replace it.
    item.DataMethod = item.Header.CompressionMethod;
    const auto name = reader.ReadAs<std::string>(item.Header.FileNameLength);
    // The name is set before the extra fields so that a Unicode name field can replace it.
    directory_.SetItemName(i, DecodeCentralName(name, item.Header.Flags, oemFileNames, {}));
    if (item.Header.ExtraFieldLength > 0) {
      TakeExtraField(directory_, i,
                     reader.ReadAs<std::vector<std::uint8_t>>(item.Header.ExtraFieldLength));
    }
    item.StoredComment = reader.ReadAs<std::string>(item.Header.FileCommentLength);
  }
}

// Each call searches with a new chunk, so nothing is shared between calls; position changes only
// on a hit.
bool TZADirManager::FindSignature(platform::TStream& stream, std::int64_t& position,
                                  std::span<const std::uint8_t> signature) {
  const std::int64_t found = TForwardSearch(stream, SignatureSearchChunk)
                                 .Find(position, signature, Size64(signature.size()));
  if (found < 0) return false;
  position = found;
  return true;
}

std::int64_t TZADirManager::FindLocalFileHeader(std::int64_t start) {
  TForwardSearch search(ArchiveStream(), HeaderSearchChunk);
  return FindLocalHeader(search, start);
}

// Starts at the first item's stored offset and takes the first local header there or later that
// MatchesFirstItem. Example: a stored offset of 0 with the header found at 8192 gives stubLength_
// 8192; a stored offset of 8192 gives 8192 too, and OffsetsCountFromZipData tells the two apart.
void TZADirManager::CalculateStubSize(std::int64_t endRecordPosition) {
  // An empty directory has no first item to look for: all in front is prefix.
  if (endRecord_.TotalEntries == 0 || directory_.GetCount() == 0) {
    stubLength_ = endRecordPosition;
    return;
  }
  platform::TStream& stream = ArchiveStream();
  const std::int64_t size = stream.Size();
  const std::uint64_t offset = directory_.GetItemPtr(0).LocalHeaderOffset();
  // An offset outside the stream leaves stubLength_ at the 0 that LoadDir set.
  if (offset >= static_cast<std::uint64_t>(size)) return;
  TForwardSearch search(stream, SignatureSearchChunk);
  for (auto from = static_cast<std::int64_t>(offset); from < size;) {
    const std::int64_t found = search.Find(from, LocalHeaderBytes, Size64(LocalHeaderBytes.size()));
    if (found < 0) return;
    if (MatchesFirstItem(found)) {
      stubLength_ = found;
      return;
    }
    from = found + 1;
  }
}

// The header and its name must lie inside the stream. At position 0 the signature alone is enough;
// elsewhere the fixed fields must agree with the first central entry, as the signature bytes may
// also occur inside data.
bool TZADirManager::MatchesFirstItem(std::int64_t localHeaderPosition) {
  platform::TStream& stream = ArchiveStream();
  const std::int64_t behind = stream.Size() - localHeaderPosition;
  if (behind < Size64(TZAZipFileHeader::Size)) return false;
  const TPositionKeeper keeper(stream);
  stream.SetPosition(localHeaderPosition);
  const TZAZipFileHeader local = ReadFileHeader(stream);
  if (behind - Size64(TZAZipFileHeader::Size) < local.FileNameLength ||
      local.Signature != Signature::LocalFileHeader) {
    return false;
  }
  if (localHeaderPosition == 0) return true;
  const TZAZipCentralDir& first = directory_.GetItemPtr(0).Header;
  return local.Crc32 == first.Crc32 && local.VersionNeeded == first.VersionNeeded &&
         local.CompressionMethod == first.CompressionMethod &&
         local.LastModTime == first.LastModTime && local.LastModDate == first.LastModDate &&
         local.CompressedSize == first.CompressedSize &&
         local.UncompressedSize == first.UncompressedSize;
}

// Judged by the first item with packed data. An offset below the prefix length means offsets count
// from the start of the ZIP data: with a prefix of 8192, a stored 0 gives true and a stored 8192
// false. No such item gives false.
bool TZADirManager::OffsetsCountFromZipData() const {
  for (std::int32_t i = 0; i < directory_.GetCount(); ++i) {
    const TZAZipCentralDir& header = directory_.GetItemPtr(i).Header;
    if (header.CompressedSize > 0) {
      return header.LocalHeaderOffset < static_cast<std::uint32_t>(stubLength_);
    }
  }
  return false;
}

// Folders keep their offsets; SetLocalHeaderOffset moves a shifted offset that no longer fits 32
// bits into the Zip64 information.
void TZADirManager::ApplyStubOffset() {
  for (std::int32_t i = 0; i < directory_.GetCount(); ++i) {
    TDirItem& item = directory_.GetItemPtr(i);
    if (item.IsDirectory()) continue;
    SetLocalHeaderOffset(item, item.LocalHeaderOffset() + static_cast<std::uint64_t>(stubLength_));
  }
}

// Scans the whole stream for local headers and makes a directory entry from each plausible one,
// taking CRC and sizes from a following data descriptor when the flags call for one. The directory
// is cleared before the spanning check, so that throw leaves it empty.
void TZADirManager::RebuildFromLocalHeaders() {
  directory_.Clear();
  if (archiver_.SpanningMode() != smNone) {
    throw EZAException(NativeError::RebuildAcrossVolumes, nullptr);
  }
  platform::TStream& stream = ArchiveStream();
  const std::int64_t size = stream.Size();
  const bool oemFileNames = archiver_.Options().OEMFileNames;
  TForwardSearch search(stream, HeaderSearchChunk);
  std::int64_t position = FindLocalHeader(search, 0);
  if (position < 0) throw EZAException(NativeError::NoLocalHeader, nullptr);

  // Each next search starts just past this signature, not past the item's data.
  for (; position >= 0;
       position = FindLocalHeader(search, position + Size64(LocalHeaderBytes.size()))) {
    stream.SetPosition(position);
    const TZAZipFileHeader local = ReadFileHeader(stream);
    // A compressed size of at least the stream's size, or a longer extra field, marks a false
    // match, which is passed over.
    if (local.CompressedSize >= static_cast<std::uint64_t>(size) ||
        local.ExtraFieldLength > MaxRebuiltExtraLength) {
      continue;
    }
    const std::int32_t index = directory_.GetCount();
    directory_.SetCount(index + 1);
    TDirItem& item = directory_.GetItemPtr(index);
    item.Header = CentralHeaderOf(local);
    item.DataMethod = local.CompressionMethod;

    // A header cut short by the end of the file keeps the name and extra
    // bytes that are there.
    const std::int64_t behind = size - stream.Position();
    const bool nameComplete = behind >= local.FileNameLength;
    std::string name;
    if (nameComplete) {
      name.resize(local.FileNameLength);
      stream.ReadBuffer(name.data(), name.size());
    }
    directory_.SetItemName(index, DecodeRebuiltName(name, local.Flags, oemFileNames, {}));
    if (local.ExtraFieldLength > 0) {
      const std::int64_t extraThere =
          nameComplete
              ? std::min<std::int64_t>(local.ExtraFieldLength, behind - Size64(name.size()))
              : 0;
      std::vector<std::uint8_t> extra(static_cast<std::size_t>(extraThere));
      stream.ReadBuffer(extra.data(), extra.size());
      TakeExtraField(directory_, index, extra);
    }
    // The offset is the absolute position found, so no prefix is added later.
    SetLocalHeaderOffset(item, static_cast<std::uint64_t>(position));

    if ((local.Flags & GeneralFlag::DataDescriptor) != 0) {
      // The first descriptor signature after this header with a whole descriptor behind it
      // supplies CRC and sizes; sharing the search keeps its chunk for the next header search.
      const std::int64_t at =
          search.Find(position, DataDescriptorBytes, Size64(TZAZipDataDescriptor::Size));
      if (at >= 0) {
        stream.SetPosition(at);
        const TZAZipDataDescriptor descriptor = ReadDataDescriptor(stream);
        item.Header.Crc32 = descriptor.Crc32;
        item.Header.CompressedSize = descriptor.CompressedSize;
        item.Header.UncompressedSize = descriptor.UncompressedSize;
      }
    }
  }
  // With no directory read, its start is put at the stream's end, behind every item found.
  centralDirStart_ = size;
}

// Judged by the first item alone; false for an empty directory.
bool TZADirManager::IsEncrypted() const {
  return directory_.GetCount() > 0 && directory_.GetItemPtr(0).IsEncrypted();
}

// After ApplyStubOffset, a prefix makes the first item's offset positive.
bool TZADirManager::IsSFXArchive() const {
  return directory_.GetCount() > 0 && directory_.GetItemPtr(0).LocalHeaderOffset() > 0;
}

// A custom stream is never swapped; otherwise the stream the archiver just opened becomes the
// archive stream.
void TZADirManager::OpenVolume(const TZAVolumeNumberInfo& volume) {
  if (isCustomStream_) return;
  archiver_.OpenVolume(volume);
  archiveStream_ = archiver_.OpenStream();
}

}  // namespace kdt
