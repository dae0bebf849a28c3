#pragma once

#include <cstdint>
#include <string>

#include "engine/ZipArchiver.h"

namespace kdt::app {

// The window's archive component: it counts the item failures of each batch,
// so the unpack command can tell a clean unpack from one that lost items,
// while the failures still take the component's default course.
class TCheckedZipArchiver : public TZipArchiver {
public:
  using TZipArchiver::TZipArchiver;

  // Failures of the last batch, whatever the user answered to each.
  std::int32_t ItemFailures() const { return itemFailures_; }

  void DoOnOverallProgress(double progress, TZAProcessOperation operation, TZAProgressPhase phase,
                           bool& cancel) override;
  void DoOnProcessFileFailure(const std::u16string& fileName, TZAProcessOperation operation,
                              std::int32_t nativeError, std::int32_t errorCode,
                              const std::u16string& errorMessage, TZAAction& action) override;

private:
  std::int32_t itemFailures_ = 0;
};

}  // namespace kdt::app
