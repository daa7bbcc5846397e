// Moving an object into a folder; an object of the same name there is never replaced.
#include <CoreServices/Files.h>

#include "FileErrors.h"
#include "PathNames.h"
#include "RenameNoReplace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace coreservices;

namespace {

// The buffer holds the largest UTF-8 size the string's length allows, plus one byte for the
// terminator; a failed conversion gives nullopt, which the caller reports as paramErr.
std::optional<std::string> Utf8Text(CFStringRef text) {
    std::vector<char> buffer(
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1);
    if (!CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
        return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace

extern "C" OSStatus FSPathMoveObjectSync(const char *sourcePath, const char *destDirPath, CFStringRef destName,
                                         char **targetPath, OptionBits options) {
    if (targetPath) *targetPath = nullptr;
    if (!sourcePath || !destDirPath) return paramErr;
    // Without destName the object keeps its own last path component; a name with a slash or other
    // non-single component is refused so the target stays inside destDirPath.
    const std::optional<std::string> name = destName ? Utf8Text(destName) : SplitPath(sourcePath).second;
    if (!name || !IsSingleComponent(*name)) return paramErr;

    struct stat st;
    if (stat(destDirPath, &st) != 0) return ErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return errFSNotAFolder;

    const std::string target = JoinPath(destDirPath, *name);
    // Overwrite lets rename replace an existing target; otherwise RenameNoReplace returns an errno
    // value, such as EEXIST when the name is taken.
    const int error = (options & kFSFileOperationOverwrite)
                          ? (rename(sourcePath, target.c_str()) == 0 ? 0 : errno)
                          : RenameNoReplace(AT_FDCWD, sourcePath, AT_FDCWD, target);
    if (error != 0) return ErrorFromErrno(error);
    // The caller owns this copy and frees it with free; on any failure it stays null, as it was
    // cleared on entry.
    if (targetPath) *targetPath = strdup(target.c_str());
    return noErr;
}
