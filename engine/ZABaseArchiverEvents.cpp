// The dispatch operations of the component's events and the defaults they
// carry out when no handler is assigned.
#include "engine/ZABaseArchiver.h"
#include "engine/ZAConst.h"
#include "engine/ZAExcept.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/PathNames.h"
#include "platform/Utf8.h"

namespace kdt {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;

// Rewrites every character the platform counts as a name separator to '/', the separator archive
// names use. DoOnStoreFile uses it to return a handler-edited name to archive form.
std::u16string ToArchiveSeparators(std::u16string name) {
  for (char16_t& c : name) {
    if (platform::IsNameSeparator(c)) c = u'/';
  }
  return name;
}

// Converts UTF-8 to UTF-16. Formatted dialog text and typed passwords come back as UTF-8 and are
// widened before reaching UTF-16 names or the ANSI conversion.
std::u16string Widen(const std::string& utf8) {
  return platform::Utf8ToUtf16(utf8);
}

}  // namespace

// When a handler is assigned, cancel keeps whatever the caller passed unless the handler sets it.
// Only the no-handler path forces it to false.
void TZABaseArchiver::DoOnOverallProgress(double progress, TZAProcessOperation operation,
                                          TZAProgressPhase phase, bool& cancel) {
  if (OnOverallProgress) {
    OnOverallProgress(*this, progress, operation, phase, cancel);
  } else {
    cancel = false;
  }
}

// The handler sees the name with native separators. The caller's name is a const reference and
// keeps its archive form.
void TZABaseArchiver::DoOnFileProgress(const std::u16string& fileName, double progress,
                                       TZAProcessOperation operation, TZAProgressPhase phase,
                                       bool& cancel) {
  if (OnFileProgress) {
    OnFileProgress(*this, platform::ToNativeSeparators(fileName), progress, operation, phase,
                   cancel);
  } else {
    cancel = false;
  }
}

// Unlike the overall and file progress events, cancel is cleared before the handler runs. A
// handler that leaves it alone therefore never cancels.
void TZABaseArchiver::DoOnCopyTempFileProgress(double progress, TZAProgressPhase phase,
                                               bool& cancel) {
  cancel = false;
  if (OnCopyTempFileProgress) OnCopyTempFileProgress(*this, progress, phase, cancel);
}

// A handler may rename the destination through destFileName. The default dialog never changes the
// name. Its text reads "Overwrite file <dest> with <source>".
void TZABaseArchiver::DoOnConfirmOverwrite(const std::u16string& sourceFileName,
                                           std::u16string& destFileName, bool& confirm) {
  if (OnConfirmOverwrite) {
    OnConfirmOverwrite(*this, sourceFileName, destFileName, confirm);
    return;
  }
  const PromptAnswer answer =
      prompt_->Confirm(platform::Format(SConfirmOverwrite, {destFileName, sourceFileName}),
                       PromptButtons::YesNoNoToAllYesToAll);
  // Only Yes and YesToAll confirm. No, NoToAll and any other answer leave confirm false.
  confirm = answer == PromptAnswer::Yes || answer == PromptAnswer::YesToAll;
  // The "to all" answers are written into options_.OverwriteMode, so the choice persists beyond
  // this call.
  if (answer == PromptAnswer::NoToAll) options_.OverwriteMode = omNever;
  if (answer == PromptAnswer::YesToAll) options_.OverwriteMode = omAlways;
}

// The default is to process the file. A handler can only veto by clearing confirm.
void TZABaseArchiver::DoOnConfirmProcessFile(const std::u16string& fileName,
                                             TZAProcessOperation operation, bool& confirm) {
  confirm = true;
  if (OnConfirmProcessFile) OnConfirmProcessFile(*this, fileName, operation, confirm);
}

// With a handler, both out-parameters keep the caller's values unless the handler writes them.
void TZABaseArchiver::DoOnPassword(const std::u16string& fileName, std::string& newPassword,
                                   bool& skipFile) {
  if (OnPassword) {
    OnPassword(*this, fileName, newPassword, skipFile);
    return;
  }
  const std::optional<std::string> entered =
      prompt_->Password(platform::Format(SPasswordTitle, {fileName}), std::string(SPasswordPrompt));
  // An empty optional means the dialog was not completed. The file is then skipped and newPassword
  // is left untouched.
  if (entered) {
    // Passwords are bytes in the ANSI code page, as typed on the archive's home system.
    newPassword = platform::Utf16ToAnsi(Widen(*entered));
    skipFile = false;
  } else {
    skipFile = true;
  }
}

void TZABaseArchiver::DoOnProcessFileFailure(const std::u16string& fileName,
                                             TZAProcessOperation operation,
                                             std::int32_t nativeError, std::int32_t errorCode,
                                             const std::u16string& errorMessage,
                                             TZAAction& action) {
  // The preset means a handler that does not set action ignores the failure.
  action = fxaIgnore;
  if (OnProcessFileFailure) {
    OnProcessFileFailure(*this, fileName, operation, nativeError, errorCode, errorMessage, action);
    return;
  }
  // 45 equals NativeError::VolumeRequestCancelled. Through ZANativeToErrorCode, 61 pairs with the
  // "File name is too long" message.
  constexpr std::int32_t VolumeRequestCancelled = 45;
  constexpr std::int32_t NameTooLong = 61;
  // A cancelled volume request aborts at once, with no dialog.
  if (nativeError == VolumeRequestCancelled) {
    action = fxaAbort;
    return;
  }
  // For an over-long name the message is shown as is and Retry is not offered. Any other failure
  // gets the formatted text with Abort, Retry and Ignore.
  const PromptAnswer answer =
      nativeError == NameTooLong
          ? prompt_->Confirm(platform::Utf16ToUtf8(errorMessage), PromptButtons::AbortIgnore)
          : prompt_->Confirm(platform::Format(SOnProcessFileFailure, {errorMessage}),
                             PromptButtons::AbortRetryIgnore);
  // Any answer other than Retry or Ignore, including an unexpected one, maps to fxaAbort.
  action = answer == PromptAnswer::Retry    ? fxaRetry
           : answer == PromptAnswer::Ignore ? fxaIgnore
                                            : fxaAbort;
}

void TZABaseArchiver::DoOnRequestBlankVolume(std::int32_t volumeNumber,
                                             std::u16string& volumeFileName, bool& cancel) {
  // A negative number is treated as volume 0, so the name and the 1-based number shown stay valid.
  // For example, -3 yields volume 0, shown as #1.
  const std::int32_t volume = volumeNumber < 0 ? 0 : volumeNumber;
  // The name is derived without probing, since a blank volume is being created rather than found.
  volumeFileName = GetDefaultVolumeName(volumeFileName, volume, false);
  cancel = false;
  if (OnRequestBlankVolume) {
    OnRequestBlankVolume(*this, volume + 1, volumeFileName, cancel);
  } else if (spanningMode_ == smSpanning) {
    cancel = prompt_->Confirm(platform::Format(SOnRequestBlankDisk, {std::int64_t{volume} + 1}),
                              PromptButtons::OkCancel) != PromptAnswer::Ok;
  }
}

void TZABaseArchiver::DoOnRequestFirstVolume(std::u16string& volumeFileName, bool& cancel) {
  // The caller's name is kept because volumeFileName is overwritten below but is derived again
  // after the prompt.
  const std::u16string remembered = volumeFileName;
  // Existing files are probed only when there is no handler. A handler gets the configured naming
  // scheme unaltered.
  volumeFileName = GetDefaultVolumeName(volumeFileName, 0, !OnRequestFirstVolume);
  cancel = false;
  if (OnRequestFirstVolume) {
    OnRequestFirstVolume(*this, volumeFileName, cancel);
  } else if (spanningMode_ == smSpanning) {
    cancel = prompt_->Confirm(std::string(SOnRequestFirstDisk), PromptButtons::OkCancel) !=
             PromptAnswer::Ok;
    // The name is derived again after the prompt so the probe sees the files present on the disk
    // inserted just now.
    volumeFileName = GetDefaultVolumeName(remembered, 0, true);
  } else {
    // Outside spanning, a missing first volume cancels the request unless the archive is being
    // created.
    cancel = !(platform::FileExists(volumeFileName) || openMode_ == CreateMode);
  }
}

void TZABaseArchiver::DoOnRequestLastVolume(std::u16string& volumeFileName, bool& cancel) {
  // Volume -1 never takes the spanning branch of GetDefaultVolumeName. The name changes only in
  // splitting mode with a self-extracting archive, which gives the ".ZIP" name.
  volumeFileName = GetDefaultVolumeName(volumeFileName, -1, true);
  cancel = false;
  if (OnRequestLastVolume) {
    OnRequestLastVolume(*this, volumeFileName, cancel);
  } else if (spanningMode_ == smSpanning) {
    std::string text(SOnRequestLastDisk);
    // The first prompt asks for the last disk. Each later round names the missing file, and
    // prompts repeat until the file exists or the user cancels.
    do {
      cancel = prompt_->Confirm(text, PromptButtons::OkCancel) != PromptAnswer::Ok;
      text = platform::Format(SWrongDiskRequestLastDisk, {volumeFileName});
    } while (!cancel && !platform::FileExists(volumeFileName));
  } else {
    cancel = !platform::FileExists(volumeFileName);
  }
}

void TZABaseArchiver::DoOnRequestMiddleVolume(std::int32_t volumeNumber,
                                              std::u16string& volumeFileName, bool& cancel) {
  const std::u16string remembered = volumeFileName;
  // As with the first volume, the name is probed only when there is no handler.
  volumeFileName = GetDefaultVolumeName(volumeFileName, volumeNumber, !OnRequestMiddleVolume);
  cancel = false;
  if (OnRequestMiddleVolume) {
    // The handler's number is 1-based, so internal volume 2 is reported as 3. Its chosen name is
    // kept as returned.
    OnRequestMiddleVolume(*this, volumeNumber + 1, volumeFileName, cancel);
    return;
  }
  if (spanningMode_ == smSpanning) {
    cancel =
        prompt_->Confirm(platform::Format(SOnRequestMiddleDisk, {std::int64_t{volumeNumber} + 1}),
                         PromptButtons::OkCancel) != PromptAnswer::Ok;
  } else {
    // Outside spanning, a missing middle volume cancels the request without any dialog.
    cancel = !platform::FileExists(volumeFileName);
  }
  // The final name is always derived from the caller's name with probing, after the existence
  // check above.
  volumeFileName = GetDefaultVolumeName(remembered, volumeNumber, true);
}

void TZABaseArchiver::DoOnDiskFull(std::int32_t volumeNumber, const std::u16string& volumeFileName,
                                   bool& cancel) {
  cancel = false;
  if (OnDiskFull) {
    // Handler numbering is 1-based here too.
    OnDiskFull(*this, volumeNumber + 1, volumeFileName, cancel);
    return;
  }
  // Without a handler, a full disk is only recoverable in spanning mode. Otherwise the call throws
  // with native code 65, which pairs with the disk-full message.
  if (spanningMode_ != smSpanning) throw EZAException(NativeError::DiskFull, nullptr);
  const std::int64_t required = spanningOptions_.VolumeSizeOf(volumeNumber);
  // If the free space cannot be read, the dialog reports 0 bytes available.
  const std::int64_t available = platform::DiskFree(volumeFileName).value_or(0);
  // OK leaves cancel false, so the operation goes on after the user frees space or swaps the disk.
  cancel = prompt_->Confirm(platform::Format(SOnDiskFull, {required, available}),
                            PromptButtons::OkCancel) != PromptAnswer::Ok;
}

void TZABaseArchiver::DoOnProcessVolumeFailure(TZAProcessOperation operation,
                                               std::int32_t volumeNumber,
                                               const std::u16string& volumeFileName, bool& cancel) {
  // There is no default action. Without a handler, cancel keeps the caller's value.
  if (OnProcessVolumeFailure) {
    OnProcessVolumeFailure(*this, operation, volumeNumber, volumeFileName, cancel);
  }
}

void TZABaseArchiver::DoOnStoreFile(std::u16string& fileName, std::int32_t& fileAttr,
                                    std::string& comment, const std::u16string& originalFileName) {
  // Without a handler the name is left in archive form, because no separator conversion happens.
  if (!OnStoreFile) return;
  fileName = platform::ToNativeSeparators(fileName);
  OnStoreFile(*this, fileName, fileAttr, comment, originalFileName);
  // The name goes back to '/' separators after the handler, so a handler may write either
  // separator.
  fileName = ToArchiveSeparators(std::move(fileName));
}

void TZABaseArchiver::DoOnExtractFile(std::u16string& fileName, std::uint32_t& fileAttr,
                                      const std::string& comment) {
  // The conversion runs even without a handler, so the caller always gets a name with native
  // separators.
  fileName = platform::ToNativeSeparators(fileName);
  if (OnExtractFile) OnExtractFile(*this, fileName, fileAttr, comment);
}

void TZABaseArchiver::DoAfterOpen() {
  if (AfterOpen) AfterOpen(*this);
}

// The name is split into folder, base and extension. For example, "d/arc.zip" gives base "arc" and
// extension ".zip". The archive counts as self-extracting if the directory has a stub, an SFX stub
// is set, or the file itself is recognised as SFX.
std::u16string TZABaseArchiver::GetDefaultVolumeName(const std::u16string& fileName,
                                                     std::int32_t volume, bool probe) const {
  const std::u16string dir = platform::ExtractFilePath(fileName);
  std::u16string ext = platform::ExtractFileExt(fileName);
  const std::u16string fullName = platform::ExtractFileName(fileName);
  const std::u16string base = fullName.substr(0, fullName.size() - ext.size());
  const bool selfExtracting =
      (dirManager_ && dirManager_->StubLength() > 0) || !sfxStub_.empty() || IsSFXArchive(fileName);
  const auto numbered = [&](std::u16string_view extension) {
    // The volume is 1-based and zero-padded to three digits. For volume 1, "d/arc.zip" becomes
    // "d/arc_002.zip".
    return dir + base + u"_" + Widen(platform::Format("%.3u", {std::int64_t{volume} + 1})) +
           std::u16string(extension);
  };
  // Derived names are matched without regard to case, as on the archive's home system.
  const auto derived = [](const std::u16string& name) {
    return platform::FindFileIgnoringCase(name);
  };

  if (spanningMode_ == smSpanning && volume >= 0) {
    // Self-extracting spanned volumes all take the ".exe" extension.
    if (selfExtracting) ext = u".exe";
    const std::u16string advanced = derived(numbered(ext));
    const std::u16string plain = derived(dir + base + ext);
    const std::u16string& first = spanningOptions_.AdvancedNaming ? advanced : plain;
    const std::u16string& other = spanningOptions_.AdvancedNaming ? plain : advanced;
    // With probing, the other scheme's name is used only when the preferred one is absent and the
    // other exists. Otherwise the preferred name is returned even if missing.
    if (probe && !platform::FileExists(first) && platform::FileExists(other)) return other;
    return first;
  }
  if (spanningMode_ == smSplitting) {
    // In a self-extracting split archive, the first volume is the ".exe".
    if (volume == 0 && selfExtracting) return derived(dir + base + u".exe");
    if (volume >= 0) {
      if (spanningOptions_.AdvancedNaming) return derived(numbered(ext));
      // The extension is 1-based with two digits, so volume 1 of "d/arc.zip" becomes "d/arc.Z02".
      // Volume 99 gives ".Z100".
      return derived(dir + base + u".Z" +
                     Widen(platform::Format("%.2d", {std::int64_t{volume} + 1})));
    }
    if (volume == -1 && selfExtracting) return derived(dir + base + u".ZIP");
  }
  // The name is returned unchanged with no multi-volume mode, for negative volumes when spanning,
  // and for -1 in a split archive that is not self-extracting.
  return fileName;
}

}  // namespace kdt
