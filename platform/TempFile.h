#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileStream.h"
#include "platform/UniqueFd.h"

namespace kdt::platform {

// A file written under a fresh name beside the file it is to become and renamed
// over that file only once it is complete, so the target is always either the
// earlier file or the whole new one. Removed unless renamed.
class TTempFile {
public:
  // Creates the file in folder (with its trailing separator, or empty for the
  // current folder) under a name nobody holds, exclusively, so never through an
  // existing file or link; the permission bits are reduced by the umask.
  // Throws EFCreateError.
  TTempFile(const std::u16string& folder, std::uint32_t permissions);
  // The same, under a name derived from the target's file name, so that the
  // next run for the same target replaces the file a killed run left. A file
  // of that name is taken over only when it is a regular file of ours that no
  // live writer holds (each writer keeps an exclusive flock on its file);
  // otherwise a fresh name is used.
  TTempFile(const std::u16string& folder, std::uint32_t permissions, std::u16string_view target);
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile();

  TFileStream& Stream() { return *stream_; }
  const std::u16string& FileName() const { return fileName_; }

  // Closes the file and renames it to target, replacing whatever entry holds
  // that name; a link there is replaced, never followed. False when the rename
  // fails, and the file is removed then.
  bool RenameTo(const std::u16string& target);

private:
  void CreateRandom(const std::u16string& folder, std::uint32_t permissions);
  // Takes the new file once its lock is held; false (and the file gone) otherwise.
  bool Adopt(UniqueFd fd, std::u16string name);

  std::u16string fileName_;
  std::unique_ptr<TFileStream> stream_;
  bool renamed_ = false;
};

}  // namespace kdt::platform
