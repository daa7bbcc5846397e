// An entry folder's name as a key of the monitor's maps: a UUID in its canonical text, as the
// agent names every entry, is held as its 16 bytes; any other name (entries are not required
// to be named by a UUID) is held as itself beside 16 zero bytes.
#pragma once

#include <array>
#include <memory>
#include <string>

class EntryId {
public:
    explicit EntryId(const std::string &name);
    EntryId(const EntryId &other);
    EntryId(EntryId &&) noexcept = default;
    EntryId &operator=(const EntryId &other);
    EntryId &operator=(EntryId &&) noexcept = default;

    // The folder's name, exactly as it was given.
    std::string Name() const;
    std::strong_ordering operator<=>(const EntryId &other) const;
    bool operator==(const EntryId &other) const { return (*this <=> other) == 0; }

private:
    std::array<unsigned char, 16> myUUID{};
    std::unique_ptr<const std::string> myOtherName;  // null for a UUID
};
