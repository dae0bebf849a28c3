/*
 * Holds the archive component's settings and runs the life of one open archive: opening from a
 * file, in memory or over a caller's stream, finding the central directory, deciding whether the
 * archive spans volumes, and closing. Every open path builds a TZADirManager over openStream_,
 * which is either ownedStream_ or the caller's stream, then sets active_ and calls DoAfterOpen.
 * OpenVolume swaps the open stream between volumes, asking the volume events for each file name.
 * CloseArchive gives a newly created, still empty archive its end record before the manager and
 * then the stream are dropped.
 */
#include "engine/ZABaseArchiver.h"

#include <array>

#include "engine/RestoreOnExit.h"
#include "engine/ZAConst.h"
#include "engine/ZAExcept.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/MemoryStream.h"
#include "platform/PathNames.h"
#include "platform/ProcessLock.h"
#include "platform/TextCase.h"

namespace kdt {
namespace {

// Blank means no final name component, as with "" or a name ending in a separator.
bool IsBlankFileName(const std::u16string& fileName) {
  return platform::ExtractFileName(fileName).empty();
}

TZAVolumeNumberInfo LastVolume() {
  TZAVolumeNumberInfo volume;
  volume.SetLastVolume(true);
  return volume;
}

}  // namespace

// With the non-interactive prompt installed, the events' defaults ask nobody until SetPrompt
// replaces it.
TZABaseArchiver::TZABaseArchiver(std::string name)
    : platform::TComponent(std::move(name)),
      prompt_(std::make_shared<platform::TNonInteractivePrompt>()) {
  SetCompressionLevel(clFastest);
}

TZABaseArchiver::~TZABaseArchiver() {
  CloseArchive();
}

void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel level) {
  // The level indexes the table directly, so it must be below 4; SetCompressionMode maps back,
  // e.g. mode 6 gives clNormal.
  static constexpr std::uint8_t ModeOfLevel[] = {0, 1, 6, 9};
  compressionLevel_ = level;
  compressionMode_ = ModeOfLevel[level];
  SetCompMethod();
}

void TZABaseArchiver::SetCompressionMode(std::uint8_t mode) {
  // Out-of-range modes throw before any field changes.
  if (mode > 9) throw EZAException(NativeError::CompressionModeRange, this);
  compressionMode_ = mode;
  // Worked ranges: 0 gives clNone, 1 to 3 clFastest, 4 to 6 clNormal, 7 to 9 clMax.
  compressionLevel_ = mode == 0 ? clNone : mode <= 3 ? clFastest : mode <= 6 ? clNormal : clMax;
  SetCompMethod();
}

void TZABaseArchiver::SetCompMethod() {
  // Runs after every level or mode change; this base version only resets the code to 0xFFFF.
  compressionMethodCode_ = 0xFFFF;
}

std::u16string TZABaseArchiver::CurrentVersion() const {
  return u"5.04 ";
}

void TZABaseArchiver::SetCurrentVersion(const std::u16string&) {}

void TZABaseArchiver::SetPassword(const std::string& password) {
  password_ = password;
}

void TZABaseArchiver::SetSpanningMode(TZASpanningMode mode) {
  // The mode steers how an archive is opened, so it is fixed while one is open.
  if (active_) throw platform::Exception("Cannot set spanning mode on open archive");
  spanningMode_ = mode;
}

void TZABaseArchiver::SetPrompt(std::shared_ptr<platform::TPrompt> prompt) {
  // A null prompt brings back the non-interactive one, so Prompt() always has an object to
  // dereference.
  prompt_ = prompt ? std::move(prompt) : std::make_shared<platform::TNonInteractivePrompt>();
}

void TZABaseArchiver::SetActive(bool value) {
  if (value == active_) return;
  if (value) {
    OpenArchive();
  } else {
    CloseArchive();
  }
}

bool TZABaseArchiver::Exists() const {
  return platform::FileExists(fileName_);
}

std::int64_t TZABaseArchiver::ArchiveSize() {
  // Throws when no archive is open, because openStream_ is null then.
  CheckInactive();
  return openStream_->Size();
}

bool TZABaseArchiver::Encrypted() const {
  // Only an open archive with items can answer from its entries; otherwise a set password counts
  // as encrypted.
  if (active_ && dirManager_->Directory().GetCount() > 0) return dirManager_->IsEncrypted();
  return !password_.empty();
}

std::string TZABaseArchiver::FileComment() const {
  return active_ ? dirManager_->CommentBytes() : std::string();
}

void TZABaseArchiver::OpenArchive() {
  if (!inMemory_ && IsBlankFileName(fileName_)) throw EZAException(NativeError::OpenWithBlankName, this);
  std::uint16_t mode = CreateMode;
  // An existing file is first probed for read-write access with writes denied to others; if that
  // open fails, the archive is opened read-only and shared. A missing file, or an archive in
  // memory, keeps CreateMode. The probe closes at the end of the try block, before the real open.
  if (!inMemory_ && platform::FileExists(fileName_)) {
    using namespace platform::OpenMode;
    try {
      platform::TFileStream probe(fileName_, fmOpenReadWrite | fmShareDenyWrite);
      mode = fmOpenReadWrite | fmShareDenyWrite;
    } catch (const platform::EFOpenError&) {
      mode = fmOpenRead | fmShareDenyNone;
    }
  }
  OpenArchive(mode);
}

void TZABaseArchiver::OpenArchive(std::uint16_t mode) {
  // Every check comes before the close, so a failed check leaves an open archive open.
  if (!inMemory_ && IsBlankFileName(fileName_)) throw EZAException(NativeError::OpenModeWithBlankName, this);
  // A missing file is still accepted when spanning or on a removable drive, because OpenVolume
  // then asks for the right disk.
  if (mode != CreateMode && !platform::FileExists(fileName_) && spanningMode_ != smSpanning &&
      !IsRemovableDrive(fileName_)) {
    throw EZAException(NativeError::ArchiveFileMissing, {std::u16string_view(fileName_)}, this);
  }
  if (mode != CreateMode && inMemory_) throw EZAException(NativeError::InMemoryOnlyCreates, this);
  CloseArchive();
  usesCustomStream_ = false;
  openMode_ = mode;
  InternalOpen();
}

void TZABaseArchiver::OpenArchive(platform::TStream& stream, bool create) {
  if (spanningMode_ != smNone) throw EZAException(NativeError::CustomStreamMultiVolume, this);
  CloseArchive();
  usesCustomStream_ = true;
  // Creating truncates the caller's stream, so its old content is lost.
  if (create) stream.SetSize(0);
  // The manager tells a caller's stream from the component's own before it becomes OpenStream.
  dirManager_ = std::make_unique<TZADirManager>(stream, create, *this);
  openStream_ = &stream;
  if (create) currentVolume_.SetFirstVolume(true);
  if (create) {
    // A new archive gets its empty end record at once, so the stream is a valid archive even
    // before anything is added.
    WriteEmptyDirectoryIfNew();
  } else {
    dirManager_->LoadDir();
  }
  active_ = true;
  DoAfterOpen();
}

void TZABaseArchiver::InternalOpen() {
  // Creating and in-memory archives get a manager that builds a new directory; only existing files
  // go through the directory search below.
  if (openMode_ == CreateMode || inMemory_) {
    if (inMemory_) {
      ownedStream_ = std::make_unique<platform::TMemoryStream>();
      openStream_ = ownedStream_.get();
    } else {
      TZAVolumeNumberInfo first;
      first.SetFirstVolume(true);
      OpenVolume(first);
    }
    dirManager_ = std::make_unique<TZADirManager>(*openStream_, true, *this);
    currentVolume_.SetFirstVolume(true);
  } else {
    // Spanning is detected afresh from the file, not taken from the setting.
    spanningMode_ = smNone;
    currentVolume_.Init();
    if (IsSFXArchive(fileName_)) {
      InternalOpenSFXArchive();
    } else {
      InternalOpenNonSFXArchive();
    }
    // allowRepair_ holds the caller's value again here, because the open helpers restore it on
    // return; with repair allowed, a missing end record still loads the directory.
    if (dirManager_->HasCentralDirEnd() || allowRepair_) {
      dirManager_->LoadDir();
    } else {
      // The owned stream is released before throwing, so a damaged file is not left open.
      if (!usesCustomStream_) ResetOpenStream();
      throw EZAException(NativeError::ArchiveDamaged, this);
    }
  }
  active_ = true;
  DoAfterOpen();
}

void TZABaseArchiver::InternalOpenNonSFXArchive() {
  // While the volumes are probed, repair is off; the guard restores the setting on return or on an
  // exception.
  const RestoreOnExit<bool> allowRepair(allowRepair_);
  allowRepair_ = false;
  OpenPlainVolumes(true);
}

void TZABaseArchiver::InternalOpenSFXArchive() {
  const RestoreOnExit<bool> allowRepair(allowRepair_);
  // spanningMode_ was set to none in InternalOpen, so this opens fileName_ itself and reads it as
  // a whole archive first.
  OpenVolume(LastVolume());
  dirManager_ = std::make_unique<TZADirManager>(*openStream_, false, *this);
  allowRepair_ = false;
  if (dirManager_->HasCentralDirEnd()) {
    DetectSpanning(true);
    return;
  }
  // The directory may stand in split volumes beside the program file.
  dirManager_.reset();
  // Splitting is set for a moment so that OpenVolume asks for the last split volume, whose default
  // name (volume -1) must exist beside the program.
  spanningMode_ = smSplitting;
  if (platform::FileExists(GetDefaultVolumeName(fileName_, -1, false))) {
    currentVolume_.Init();
    OpenVolume(LastVolume());
  }
  spanningMode_ = smNone;
  dirManager_ = std::make_unique<TZADirManager>(*openStream_, false, *this);
  // Back in plain mode, OpenVolume keeps the stream already open, so the search runs on that
  // volume.
  OpenPlainVolumes(false);
}

void TZABaseArchiver::OpenPlainVolumes(bool testRemovable) {
  for (;;) {
    const TZASpanningMode modeBefore = spanningMode_;
    const bool namingBefore = spanningOptions_.AdvancedNaming;
    dirManager_.reset();
    currentVolume_.Init();
    // A file absent on a removable drive is treated as spanned, so OpenVolume asks for the disk
    // instead of failing to open.
    if (testRemovable && !platform::FileExists(fileName_) && IsRemovableDrive(fileName_)) {
      spanningMode_ = smSpanning;
    }
    OpenVolume(LastVolume());
    dirManager_ = std::make_unique<TZADirManager>(*openStream_, false, *this);
    const bool found = dirManager_->HasCentralDirEnd();
    DetectSpanning(found);
    if (found || spanningMode_ == smNone) return;
    // Another pass under unchanged settings would find the same nothing again.
    if (spanningMode_ == modeBefore && spanningOptions_.AdvancedNaming == namingBefore) return;
  }
}

void TZABaseArchiver::DetectSpanning(bool found) {
  const TZAZipCentralDirEnd& end = dirManager_->EndRecord();
  // With a zero signature in the end record, only a removable drive makes the archive spanned.
  if (end.Signature == 0) {
    spanningMode_ = IsRemovableDrive(fileName_) ? smSpanning : smNone;
    return;
  }
  // An end record found on disk 0 is a single-file archive.
  if (found && end.DiskNumber == 0) {
    spanningMode_ = smNone;
    return;
  }
  spanningMode_ = smSplitting;
  const std::int32_t lastDisk = end.DiskNumber;
  // Split volumes are recognised by the file of the volume before the last existing under the
  // default naming.
  const auto previousExists = [&] {
    return platform::FileExists(GetDefaultVolumeName(fileName_, lastDisk - 1, false));
  };
  if (previousExists()) {
    if (lastDisk == 0) spanningMode_ = smNone;
    return;
  }
  // The other naming scheme is tried; the flag stays flipped only if it finds the previous volume.
  spanningOptions_.AdvancedNaming = !spanningOptions_.AdvancedNaming;
  if (previousExists()) return;
  spanningOptions_.AdvancedNaming = !spanningOptions_.AdvancedNaming;
  // Example: an end record on disk 3, with no volume 2 under either naming, in "a.zip" gives
  // smSpanning; a name containing ".exe" anywhere gives smNone.
  if (platform::LowerCase(fileName_).find(u".exe") != std::u16string::npos) {
    spanningMode_ = smNone;
  } else if (lastDisk > 0 || IsRemovableDrive(fileName_)) {
    spanningMode_ = smSpanning;
  } else {
    spanningMode_ = smNone;
  }
}

void TZABaseArchiver::OpenVolume(const TZAVolumeNumberInfo& volume) {
  const auto takeVolume = [this](const TZAVolumeNumberInfo& taken) {
    currentVolume_.Number = taken.Number;
    currentVolume_.Kind = taken.Kind;
  };
  // Unspanned or newly created archives have one file: it is opened once and only the volume
  // number changes.
  if (spanningMode_ == smNone || openMode_ == CreateMode) {
    if (openStream_ == nullptr) OpenOwnedStream(fileName_);
    takeVolume(volume);
    return;
  }
  // Asking again for the volume already open is skipped.
  if (currentVolume_.IsEqualTo(volume)) return;
  for (;;) {
    std::u16string name = fileName_;
    bool cancel = false;
    if (volume.GetLastVolume()) {
      DoOnRequestLastVolume(name, cancel);
    } else if (volume.GetFirstVolume()) {
      DoOnRequestFirstVolume(name, cancel);
    } else {
      DoOnRequestMiddleVolume(volume.Number, name, cancel);
    }
    // A cancelled request throws, so a partly opened archive does not go on.
    if (cancel) throw EZAException(NativeError::VolumeRequestCancelled, this);
    // An empty name leaves the current stream in place, except when spanning, where the loop asks
    // again.
    if (name.empty() && spanningMode_ != smSpanning) return;
    if (platform::FileExists(name)) {
      // The old volume's owned stream is freed before the next one opens; a caller's stream is
      // only let go.
      ResetOpenStream();
      OpenOwnedStream(name);
      takeVolume(volume);
      return;
    }
  }
}

void TZABaseArchiver::OpenOwnedStream(const std::u16string& name) {
  // Every owned file opens with openMode_, so later volumes share the mode of the first.
  ownedStream_ = std::make_unique<platform::TFileStream>(name, openMode_);
  openStream_ = ownedStream_.get();
}

void TZABaseArchiver::ResetOpenStream() {
  // A caller's stream is never freed here; only the pointer is cleared.
  if (!usesCustomStream_) ownedStream_.reset();
  openStream_ = nullptr;
}

void TZABaseArchiver::WriteEmptyDirectoryIfNew() {
  // A new archive holds nothing behind its prefix: give it an empty directory.
  // Only a new archive can be this short; an archive that was read is never touched.
  if (openStream_ == nullptr || !dirManager_->CreateNew() ||
      openStream_->Size() != dirManager_->StubLength()) {
    return;
  }
  // Every field after the four signature bytes stays zero, so the record lists no entries and no
  // directory.
  std::array<std::uint8_t, TZAZipCentralDirEnd::Size> record{};
  record[0] = 0x50;
  record[1] = 0x4B;
  record[2] = 0x05;
  record[3] = 0x06;
  // The record goes after the stub, the only bytes a new archive has so far.
  openStream_->Seek(0, platform::SeekOrigin::End);
  openStream_->WriteBuffer(record.data(), record.size());
}

void TZABaseArchiver::CloseArchive() {
  if (active_) {
    // Closing never throws; a write failure leaves the archive as it was.
    try {
      WriteEmptyDirectoryIfNew();
    } catch (...) {
      // Closing never fails; an archive that cannot take its directory stays as it is.
    }
    active_ = false;
  }
  // The manager goes before the stream it was built over.
  dirManager_.reset();
  ResetOpenStream();
}

void TZABaseArchiver::SetInMemory(bool value) {
  if (value == inMemory_) return;
  // Leaving memory writes the whole memory archive, with its end record, to fileName_ and reopens
  // it from there as a file.
  if (active_ && inMemory_) {
    if (IsBlankFileName(fileName_)) throw EZAException(NativeError::LeaveMemoryWithBlankName, this);
    WriteEmptyDirectoryIfNew();
    {
      // The inner block closes the file before the archive reopens it.
      platform::TFileStream file(fileName_, platform::OpenMode::fmCreate);
      file.CopyFrom(*openStream_, 0);
    }
    CloseArchive();
    inMemory_ = false;
    OpenArchive();
  } else if (active_) {
    CloseArchive();
    inMemory_ = true;
    OpenArchive();
  }
  // When no archive is open, only the flag changes.
  inMemory_ = value;
}

void TZABaseArchiver::CheckInactive() const {
  // Despite its name, this throws when no archive is open.
  if (!active_) throw EZAException(NativeError::ArchiveNotOpen, this);
}

void TZABaseArchiver::CheckInUpdate() const {
  if (InUpdate()) throw EZAException(NativeError::UpdateNotEnded, this);
}

void TZABaseArchiver::CheckModifySpanning() const {
  // Outside an update, a spanned or split archive that has items cannot be modified.
  if (!InUpdate() && dirManager_ && dirManager_->Directory().GetCount() > 0 &&
      spanningMode_ != smNone) {
    throw EZAException(NativeError::SpannedModification, this);
  }
}

void TZABaseArchiver::Lock() {
  // The lock is process-wide, so every component shares it.
  platform::ProcessLock().lock();
}

void TZABaseArchiver::Unlock() {
  platform::ProcessLock().unlock();
}

bool TZABaseArchiver::IsSFXArchive(const std::u16string& fileName) {
  // Case is ignored: "setup.EXE" counts as self-extracting; only the extension is searched.
  return platform::LowerCase(platform::ExtractFileExt(fileName)).find(u".exe") !=
         std::u16string::npos;
}

std::int32_t TZABaseArchiver::ShareModeToInt(TZAFileShareMode mode) {
  // The mode indexes the table directly, so it must be below 5.
  static constexpr std::int32_t Bits[] = {0x00, 0x10, 0x20, 0x30, 0x40};
  return Bits[mode];
}

bool TZABaseArchiver::IsFloppyDrive(const std::u16string& path) {
  // Only A: and B:, in either case, count as floppy drives.
  const std::u16string drive = platform::UpperCase(platform::ExtractFileDrive(path));
  return drive == u"A:" || drive == u"B:";
}

bool TZABaseArchiver::IsRemovableDrive(const std::u16string& path) {
  return IsFloppyDrive(path) || platform::IsRemovableDrive(path);
}

}  // namespace kdt
