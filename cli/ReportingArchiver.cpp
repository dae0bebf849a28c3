/*
 * Adapts the engine's events for a terminal run: each failure becomes a "NAME: MESSAGE" line on
 * the error stream and is counted. The progress bar on that same stream shows overall progress
 * with the name of the item last started. Each path that prints a line, or lets the base class ask
 * a question, first clears the bar so the text starts on a clean line.
 */
#include "cli/ReportingArchiver.h"

#include "platform/PathNames.h"
#include "platform/Utf8.h"

namespace kdt::cli {

TReportingArchiver::TReportingArchiver(std::ostream& err, bool progressBar)
    : err_(err), bar_(err, progressBar) {}

void TReportingArchiver::ReportFailure(const std::u16string& fileName, const std::string& message) {
  Say(platform::Utf16ToUtf8(fileName) + ": " + message);
  ++failures_;
}

void TReportingArchiver::Say(const std::string& line) {
  bar_.Clear();
  err_ << line << '\n';
}

void TReportingArchiver::DoOnOverallProgress(double progress, TZAProcessOperation operation,
                                             TZAProgressPhase phase, bool& cancel) {
  // The base handler runs first, so its own behaviour, including cancel, is kept. ppEnd takes the
  // bar away; any other phase redraws it with the name set by DoOnFileProgress.
  TZipArchiver::DoOnOverallProgress(progress, operation, phase, cancel);
  if (phase == ppEnd) {
    bar_.Clear();
  } else {
    bar_.Show(progress, currentName_);
  }
}

void TReportingArchiver::DoOnFileProgress(const std::u16string& fileName, double progress,
                                          TZAProcessOperation operation, TZAProgressPhase phase,
                                          bool& cancel) {
  TZipArchiver::DoOnFileProgress(fileName, progress, operation, phase, cancel);
  if (phase == ppStart)
    currentName_ = platform::Utf16ToUtf8(platform::ToNativeSeparators(fileName));
}

void TReportingArchiver::DoOnConfirmOverwrite(const std::u16string& sourceFileName,
                                              std::u16string& destFileName, bool& confirm) {
  bar_.Clear();
  TZipArchiver::DoOnConfirmOverwrite(sourceFileName, destFileName, confirm);
}

void TReportingArchiver::DoOnPassword(const std::u16string& fileName, std::string& newPassword,
                                      bool& skipFile) {
  bar_.Clear();
  TZipArchiver::DoOnPassword(fileName, newPassword, skipFile);
  // skipFile is read after the base handler, so an item given up for lack of a password is counted
  // as a failure.
  if (skipFile) ReportFailure(platform::ToNativeSeparators(fileName), "skipped, needs a password");
}

void TReportingArchiver::DoOnProcessFileFailure(const std::u16string& fileName, TZAProcessOperation,
                                                std::int32_t, std::int32_t,
                                                const std::u16string& errorMessage,
                                                TZAAction& action) {
  // The base handler is not called: every item failure is told, counted and answered "ignore", so
  // the batch goes on.
  ReportFailure(fileName, platform::Utf16ToUtf8(errorMessage));
  action = fxaIgnore;
}

}  // namespace kdt::cli
