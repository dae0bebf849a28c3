// Whether a password opens an item: the scheme's quick check, then a full test.
#include "engine/RestoreOnExit.h"
#include "engine/ZABaseArchiver.h"
#include "engine/ZAConst.h"
#include "engine/ZAExcept.h"
#include "engine/crypto/AesCryptoTransform.h"
#include "engine/crypto/ZipCrypto.h"

namespace kdt {

bool TZABaseArchiver::IsFilePasswordValid(const std::u16string& fileName,
                                          const std::string& password) {
  CheckInactive();
  TZAArchiveItem found;
  if (!FindFirst(fileName, found, AnyItemAttributes, u"")) {
    throw EZAException(NativeError::PasswordItemMissing, {std::u16string_view(fileName)}, this);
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
  // The test's changes to the run state go back however it ends.
  const RestoreOnExit<std::string> savedPassword(password_);
  const RestoreOnExit<bool> savedProbe(passwordProbe_);
  const RestoreOnExit<bool> savedProgress(reportProgress_);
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
