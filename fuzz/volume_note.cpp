// The note a volume carries of its name and type, read as it is read from a stick anyone may
// hand the user; a note that was read is written back and reads the same.
#include "FuzzSupport.h"

#include "VolumeNote.h"

#include <fcntl.h>

namespace {

int TheFolder() {
    static const int folder = open(fuzz::ScratchFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int folder = TheFolder();
    if (folder < 0) fuzz::Broken("no scratch folder");
    fuzz::WriteBytes(fuzz::ScratchFolder() + "/Volume", fuzz::Bytes(data, size));
    const std::optional<coreservices::VolumeNote> note = coreservices::ReadNote(folder);
    if (!note) return 0;
    if (note->name.empty() || note->name.find('\n') != std::string::npos || note->type.find('\n') != std::string::npos)
        fuzz::Broken("a note read with an empty name or a line break in a field");
    if (coreservices::ChangeNote(folder, note, *note) != note || coreservices::ReadNote(folder) != note)
        fuzz::Broken("a note written back reads otherwise");
    return 0;
}
