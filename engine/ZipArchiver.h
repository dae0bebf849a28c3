/*
 * Declares the ZIP archiver on top of TZABaseArchiver. Zip64 mode is kept in the base class and
 * reached through its value accessors, while Unicode file names (off) and the encryption method
 * (caPkzipClassic) are held here; SetCompMethod overrides the base class's version.
 */
#pragma once

#include "engine/ZABaseArchiver.h"

namespace kdt {

// The ZIP archive component.
class TZipArchiver : public TZABaseArchiver {
public:
  explicit TZipArchiver(std::string name = {});

  TZip64Mode Zip64Mode() const { return Zip64ModeValue(); }
  void SetZip64Mode(TZip64Mode mode) { SetZip64ModeValue(mode); }
  bool UnicodeFilenames() const { return unicodeFilenames_; }
  void SetUnicodeFilenames(bool value) { unicodeFilenames_ = value; }
  TZACryptoAlgorithm EncryptionMethod() const { return encryptionMethod_; }
  void SetEncryptionMethod(TZACryptoAlgorithm method) { encryptionMethod_ = method; }

protected:
  void SetCompMethod() override;

private:
  bool unicodeFilenames_ = false;
  TZACryptoAlgorithm encryptionMethod_ = caPkzipClassic;
};

}  // namespace kdt
