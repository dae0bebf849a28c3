#pragma once

#include <string>
#include <string_view>

// Where an extracted item goes on disk: pure decisions on names, no file access.
namespace kdt {

// The item name as a path below the destination folder, joined with the native
// separator. Both "/" and "\" split it; empty, "." and ".." segments go, a
// leading drive "X:" goes, and any ":" left becomes "_", so no archive can
// name a place outside the destination. A trailing separator (a folder item)
// stays when something is left to carry it.
std::u16string ConfineItemName(std::u16string_view name);

// Whether a name, as an OnExtractFile handler left it, names its own place on
// disk, so the destination folder is not put in front of it.
bool IsFullPath(std::u16string_view name);

}  // namespace kdt
