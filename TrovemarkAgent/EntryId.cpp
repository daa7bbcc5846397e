#include "EntryId.h"

#include <uuid/uuid.h>

#include <cstring>

namespace {

constexpr size_t kUUIDLength = 36;

std::unique_ptr<const std::string> CopyOf(const std::unique_ptr<const std::string> &name) {
    return name ? std::make_unique<const std::string>(*name) : nullptr;
}

}  // namespace

// Held as bytes only when the bytes give the very same name back: a lower-case UUID stays text.
EntryId::EntryId(const std::string &name) {
    uuid_t bytes;
    char text[kUUIDLength + 1];
    if (name.size() == kUUIDLength && uuid_parse(name.c_str(), bytes) == 0) {
        uuid_unparse_upper(bytes, text);
        if (name == text) {
            std::memcpy(myUUID.data(), bytes, myUUID.size());
            return;
        }
    }
    myOtherName = std::make_unique<const std::string>(name);
}

EntryId::EntryId(const EntryId &other) : myUUID(other.myUUID), myOtherName(CopyOf(other.myOtherName)) {}

EntryId &EntryId::operator=(const EntryId &other) {
    myUUID = other.myUUID;
    myOtherName = CopyOf(other.myOtherName);
    return *this;
}

std::string EntryId::Name() const {
    if (myOtherName) return *myOtherName;
    uuid_t bytes;
    std::memcpy(bytes, myUUID.data(), myUUID.size());
    char text[kUUIDLength + 1];
    uuid_unparse_upper(bytes, text);
    return text;
}

// UUIDs first, in the order of their bytes, then the other names in theirs.
std::strong_ordering EntryId::operator<=>(const EntryId &other) const {
    if (!myOtherName || !other.myOtherName) {
        if (myOtherName || other.myOtherName) return myOtherName ? std::strong_ordering::greater
                                                                 : std::strong_ordering::less;
        return myUUID <=> other.myUUID;
    }
    return *myOtherName <=> *other.myOtherName;
}
