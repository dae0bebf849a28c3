#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/ProgressBar.h"
#include "engine/ZipArchiver.h"

namespace kdt::cli {

// The archive component as kdtzip runs it: each item that fails is told on
// the error stream as "NAME: MESSAGE" and answered "ignore", an item given up
// for want of a password is told and counted as failed too, and the progress
// bar makes room before the terminal is asked anything.
class TReportingArchiver : public TZipArchiver {
public:
  TReportingArchiver(std::ostream& err, bool progressBar);

  // Items that failed or were skipped since construction.
  std::int32_t Failures() const { return failures_; }
  // Tells and counts a failure the engine did not route through its failure event.
  void ReportFailure(const std::u16string& fileName, const std::string& message);
  // One line on the error stream, clear of the progress bar.
  void Say(const std::string& line);

  void DoOnOverallProgress(double progress, TZAProcessOperation operation, TZAProgressPhase phase,
                           bool& cancel) override;
  void DoOnFileProgress(const std::u16string& fileName, double progress,
                        TZAProcessOperation operation, TZAProgressPhase phase,
                        bool& cancel) override;
  void DoOnConfirmOverwrite(const std::u16string& sourceFileName, std::u16string& destFileName,
                            bool& confirm) override;
  void DoOnPassword(const std::u16string& fileName, std::string& newPassword,
                    bool& skipFile) override;
  void DoOnProcessFileFailure(const std::u16string& fileName, TZAProcessOperation operation,
                              std::int32_t nativeError, std::int32_t errorCode,
                              const std::u16string& errorMessage, TZAAction& action) override;

private:
  std::ostream& err_;
  TProgressBar bar_;
  std::string currentName_;
  std::int32_t failures_ = 0;
};

}  // namespace kdt::cli
