// Whether a password opens an item: the scheme's quick check, then a full test.
#include "engine/ZABaseArchiver.h"
#include "engine/ZAExcept.h"
#include "engine/crypto/AesCryptoTransform.h"
#include "engine/crypto/ZipCrypto.h"

namespace kdt {
namespace {

constexpr std::int32_t ItemNotFound = 42;

// Gives the password test's changes to the run state back however it ends.
class ProbeState {
public:
  ProbeState(std::string& password, bool& probe, bool& reportProgress)
      : password_(password),
        probe_(probe),
        reportProgress_(reportProgress),
        savedPassword_(password),
        savedReportProgress_(reportProgress) {}
  ProbeState(const ProbeState&) = delete;
  ProbeState& operator=(const ProbeState&) = delete;
  ~ProbeState() {
    password_ = savedPassword_;
    probe_ = false;
    reportProgress_ = savedReportProgress_;
  }

private:
  std::string& password_;
  bool& probe_;
  bool& reportProgress_;
  const std::string savedPassword_;
  const bool savedReportProgress_;
};

}  // namespace

bool TZABaseArchiver::IsFilePasswordValid(const std::u16string& fileName,
                                          const std::string& password) {
  CheckInactive();
  TZAArchiveItem found;
  if (!FindFirst(fileName, found, AnyItemAttributes, u"")) {
    throw EZAException(ItemNotFound, {std::u16string_view(fileName)}, this);
  }
  const std::int32_t index = found.SearchState.Position;
  const TDirItem& item = dirManager_->Directory().GetItemPtr(index);
  if (!item.IsEncrypted()) return true;

  SeekItemLocalHeader(item);
  SkipFileHeader(*openStream_);
  constexpr std::uint16_t Stored = 0;
  constexpr std::uint16_t Deflated = 8;
  if (item.DataMethod != Stored && item.DataMethod != Deflated) return false;

  bool quickCheck = false;
  if (IsAesItem(item)) {
    const auto transform = CreateAesReadTransform(item, compressionMethodCode_);
    transform->GenerateKey(password);
    transform->LoadFileStorageStartBlock(*openStream_, 0);
    quickCheck = transform->CheckPassword(password, item);
  } else if (item.CryptoAlgorithm == caPkzipClassic && spanningMode_ == smNone) {
    TZipKey keys;
    quickCheck = ZipInitPassword(*openStream_, password, item.Header.Flags,
                                 item.Header.LastModTime, item.Header.Crc32, keys);
  }
  if (!quickCheck && spanningMode_ == smNone) return false;

  // The full test decides: a check byte passes one wrong password in 256.
  const ProbeState restore(password_, passwordProbe_, reportProgress_);
  passwordProbe_ = true;
  password_ = password;
  // A cancel left over from an earlier batch would excuse the failed test.
  cancelRequested_ = false;
  reportProgress_ = false;
  try {
    TestTaggedFile(index, item.StoredName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kdt
