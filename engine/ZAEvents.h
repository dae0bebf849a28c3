/*
 * Declares, as std::function aliases, the callbacks the archiver invokes, so any callable can be
 * attached. The extraction code fires the progress events with 0 and ppStart before each item and
 * each batch, and with 100 and ppEnd after. Cancel, Confirm and SkipFile are flags. The string
 * references let a handler rename a destination or supply a password or volume file name.
 * TZAProcessFileFailureEvent carries both codes and the message of an EZAException, and its Action
 * decides whether the item is retried or the batch stops.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/ZATypes.h"

// The archive component's events. Sender is the component; reference
// parameters are in/out: the engine reads back what the handler leaves there.
namespace kdt {

// A forward declaration is enough, since every alias takes the sender only by reference.
class TZABaseArchiver;

using TZANotifyEvent = std::function<void(TZABaseArchiver& Sender)>;

using TZAProgressEvent =
    std::function<void(TZABaseArchiver& Sender, double Progress, TZAProcessOperation Operation,
                       TZAProgressPhase ProgressPhase, bool& Cancel)>;

using TZAFileProgressEvent = std::function<void(
    TZABaseArchiver& Sender, const std::u16string& FileName, double Progress,
    TZAProcessOperation Operation, TZAProgressPhase ProgressPhase, bool& Cancel)>;

using TZACopyTempFileProgressEvent = std::function<void(
    TZABaseArchiver& Sender, double Progress, TZAProgressPhase ProgressPhase, bool& Cancel)>;

using TZAConfirmOverwriteEvent =
    std::function<void(TZABaseArchiver& Sender, const std::u16string& SourceFileName,
                       std::u16string& DestFileName, bool& Confirm)>;

using TZAConfirmProcessFileEvent =
    std::function<void(TZABaseArchiver& Sender, const std::u16string& FileName,
                       TZAProcessOperation Operation, bool& Confirm)>;

using TZAOnPasswordEvent =
    std::function<void(TZABaseArchiver& Sender, const std::u16string& FileName,
                       std::string& NewPassword, bool& SkipFile)>;

using TZAProcessFileFailureEvent = std::function<void(
    TZABaseArchiver& Sender, const std::u16string& FileName, TZAProcessOperation Operation,
    std::int32_t NativeError, std::int32_t ErrorCode, const std::u16string& ErrorMessage,
    TZAAction& Action)>;

// Volume numbers count from 1.
using TZAOnRequestBlankVolumeEvent =
    std::function<void(TZABaseArchiver& Sender, std::int32_t VolumeNumber,
                       std::u16string& VolumeFileName, bool& Cancel)>;

using TZAOnRequestFirstVolumeEvent =
    std::function<void(TZABaseArchiver& Sender, std::u16string& VolumeFileName, bool& Cancel)>;

using TZAOnRequestLastVolumeEvent =
    std::function<void(TZABaseArchiver& Sender, std::u16string& VolumeFileName, bool& Cancel)>;

using TZAOnRequestMiddleVolumeEvent =
    std::function<void(TZABaseArchiver& Sender, std::int32_t VolumeNumber,
                       std::u16string& VolumeFileName, bool& Cancel)>;

using TZAOnDiskFullEvent = std::function<void(TZABaseArchiver& Sender, std::int32_t VolumeNumber,
                                              const std::u16string& VolumeFileName, bool& Cancel)>;

using TZAProcessVolumeFailureEvent = std::function<void(
    TZABaseArchiver& Sender, TZAProcessOperation Operation, std::int32_t VolumeNumber,
    const std::u16string& VolumeFileName, bool& Cancel)>;

using TZAOnStoreFileEvent =
    std::function<void(TZABaseArchiver& Sender, std::u16string& FileName, std::int32_t& FileAttr,
                       std::string& Comment, const std::u16string& OriginalFileName)>;

using TZAOnExtractFileEvent =
    std::function<void(TZABaseArchiver& Sender, std::u16string& FileName, std::uint32_t& FileAttr,
                       const std::string& Comment)>;

}  // namespace kdt
