/*
 * Counts an archive batch's item failures. The start phase of overall progress resets the count,
 * and each file failure adds one. Both overrides then pass on to the base, so its default handling
 * still runs.
 */
#include "app/CheckedZipArchiver.h"

namespace kdt::app {

void TCheckedZipArchiver::DoOnOverallProgress(double progress, TZAProcessOperation operation,
                                              TZAProgressPhase phase, bool& cancel) {
  // The count is reset only at ppStart, so ItemFailures keeps the last batch's count after that
  // batch ends.
  if (phase == ppStart) itemFailures_ = 0;
  TZipArchiver::DoOnOverallProgress(progress, operation, phase, cancel);
}

void TCheckedZipArchiver::DoOnProcessFileFailure(const std::u16string& fileName,
                                                 TZAProcessOperation operation,
                                                 std::int32_t nativeError, std::int32_t errorCode,
                                                 const std::u16string& errorMessage,
                                                 TZAAction& action) {
  ++itemFailures_;
  TZipArchiver::DoOnProcessFileFailure(fileName, operation, nativeError, errorCode, errorMessage,
                                       action);
}

}  // namespace kdt::app
