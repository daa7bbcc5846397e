// Aliases. An alias is our own record of an item: its identity (device, inode, kind, birth
// time, and the name of its file system, which survives a re-plug) and its places: where it
// was when the alias was made and, for an item at the top of a freedesktop Trash, the
// original location that the Trash's .trashinfo names. Resolving it looks for the same object
// in that order:
//   1. at the recorded path,
//   2. anywhere inside the same Trash's files/ tree (moved within the Trash),
//   3. at the original location (put back),
// and otherwise fails: the item was emptied. The preserved copy's hard link keeps the inode
// alive, but never at any of these places, so an emptied item does not resolve. An item of a
// volume Trash is looked for on the volume that holds the file the alias is resolved from (the
// record kept beside the item's copy), at these places below the folder it is mounted on now,
// which may not be the one it was mounted on when the alias was made; the Trash's own layout
// tells which part of a recorded path is the volume's top folder (so aliases made before need
// nothing new). Never on another volume: a copy or clone of it, mounted beside it, holds
// objects of the same names and numbers, and may go by the same name. Resolved from nowhere,
// an alias finds its item only where it was, on a file system of the name it recorded.
//
// Where the file system hands out inode numbers anew at every mount (FAT, exFAT), an inode
// number says nothing: there the object at one of these places is the item when it is of the
// same kind and birth time and, for anything but a folder (whose times move with what it
// holds), of the same size and modification time; and it is not looked for elsewhere in the
// Trash.
#include <CoreServices/Aliases.h>

#include "FileIdentity.h"
#include "PathNames.h"
#include "TreeWalk.h"
#include "Volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- Handles: a block of bytes reached through a master pointer ----

struct HandleBlock {
    Ptr data;  // first member: a Handle points here
    Size size;
};

HandleBlock *BlockOf(Handle h) {
    return reinterpret_cast<HandleBlock *>(h);
}

// ---- Identity of a file-system object ----

// The object's identity with the name of its file system, by which it is recognised after
// its volume came back under another device number.
struct Identity {
    coreservices::FileIdentity object;
    std::string fileSystem;  // empty when the file system has no name that lasts
    bool nodeLasts = true;   // its inode number names it across mounts
};

std::optional<Identity> IdentityAt(const std::string &path) {
    const auto object = coreservices::FileIdentityAt(path);
    if (!object) return std::nullopt;
    const coreservices::FileSystemFacts fileSystem = coreservices::FileSystemFactsOf(*object, path);
    return Identity{*object, fileSystem.name, fileSystem.nodesLast};
}

// The volume an item is looked for on: the one mounted at `top` now, of that device, or (with
// no top) any that goes by the file-system name the alias recorded.
struct ItemVolume {
    std::string top;
    UInt64 device = 0;
};

bool SameFileSystem(const Identity &found, const Identity &wanted, const ItemVolume &volume) {
    if (!volume.top.empty()) return found.object.device == volume.device;
    return !found.fileSystem.empty() && !wanted.fileSystem.empty() ? found.fileSystem == wanted.fileSystem
                                                                   : found.object.device == wanted.object.device;
}

// The same contents as the alias recorded; aliases made before they recorded any (a
// modification time of 0, which FAT and exFAT cannot store) tell nothing against it.
bool SameContents(const coreservices::FileIdentity &found, const coreservices::FileIdentity &wanted) {
    if (found.kind == S_IFDIR || (wanted.modSeconds == 0 && wanted.modNanoseconds == 0)) return true;
    return found.size == wanted.size && found.modSeconds == wanted.modSeconds &&
           found.modNanoseconds == wanted.modNanoseconds;
}

// A birth time tells a reused inode from the original; file systems without one give 0.
// `found` is what a place holds now, which answers whether its inode number can be trusted.
bool SameObject(const Identity &found, const Identity &wanted, const ItemVolume &volume) {
    const bool sameNode = found.nodeLasts ? found.object.node == wanted.object.node
                                          : SameContents(found.object, wanted.object);
    return SameFileSystem(found, wanted, volume) && sameNode && found.object.kind == wanted.object.kind &&
           coreservices::SameBirth(found.object.birthSeconds, found.object.birthNanoseconds,
                                   wanted.object.birthSeconds, wanted.object.birthNanoseconds);
}

bool HoldsObject(const std::string &path, const Identity &wanted, const ItemVolume &volume) {
    const auto id = IdentityAt(path);
    return id && SameObject(*id, wanted, volume);
}

bool IsFolder(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string &path) {
    return coreservices::SplitPath(path).first;
}

std::string Name(const std::string &path) {
    return coreservices::SplitPath(path).second;
}

// ---- The freedesktop Trash around an item ----

// The files/ folder of the Trash that holds the item at its top, or empty.
std::string TrashFilesFolderOf(const std::string &itemPath) {
    const std::string files = Parent(itemPath);
    if (Name(files) != "files" || !IsFolder(coreservices::JoinPath(Parent(files), "info"))) return {};
    return files;
}

// The folder that a volume Trash's relative paths start from: $topdir of $topdir/.Trash-$uid
// or of $topdir/.Trash/$uid; empty for the home Trash.
std::string TopDirectoryOf(const std::string &trashFolder) {
    if (Name(trashFolder).rfind(".Trash-", 0) == 0) return Parent(trashFolder);
    if (Name(Parent(trashFolder)) == ".Trash") return Parent(Parent(trashFolder));
    return {};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

// The Path= of the [Trash Info] group, decoded; empty when there is none. As in every
// desktop-entry file, blanks around "=" do not count and lines starting with "#" are comments.
std::string TrashInfoPath(const std::string &infoFile) {
    constexpr std::streamsize kMaxInfoSize = 65536;  // a .trashinfo is a few lines
    constexpr const char *kBlanks = " \t";
    std::ifstream in(infoFile, std::ios::binary);
    bool inGroup = false;
    std::string line;
    std::streamsize total = 0;
    while (std::getline(in, line) && (total += static_cast<std::streamsize>(line.size()) + 1) <= kMaxInfoSize) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Trash Info]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || line.starts_with('#') || equals == std::string::npos) continue;
        const std::string key = line.substr(0, line.find_last_not_of(kBlanks, equals - 1) + 1);
        if (key != "Path") continue;
        const size_t value = line.find_first_not_of(kBlanks, equals + 1);
        return PercentDecode(value == std::string::npos ? "" : std::string_view(line).substr(value)).value_or("");
    }
    return {};
}

// A relative Path= may not climb out of the folder it starts from.
bool ClimbsOut(const std::string &relative) {
    return ("/" + relative + "/").find("/../") != std::string::npos;
}

// Where the item at the top of a Trash came from, as an absolute path; empty when unknown.
// A relative path starts from the folder that holds the Trash: the volume's top folder, or
// $XDG_DATA_HOME for the home Trash.
std::string OriginalLocationOf(const std::string &itemPath) {
    const std::string files = TrashFilesFolderOf(itemPath);
    if (files.empty()) return {};
    const std::string trash = Parent(files);
    const std::string path =
        TrashInfoPath(coreservices::JoinPath(coreservices::JoinPath(trash, "info"), Name(itemPath) + ".trashinfo"));
    if (path.empty() || path.front() == '/') return path;
    if (ClimbsOut(path)) return {};
    const std::string top = TopDirectoryOf(trash);
    return coreservices::JoinPath(top.empty() ? Parent(trash) : top, path);
}

// ---- The volume around an item ----

// The part of the path below the folder (relative: doubled slashes after the folder do not make
// it absolute), or nothing when it does not lie below it.
std::optional<std::string> Below(const std::string &path, const std::string &folder) {
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (!path.starts_with(prefix)) return std::nullopt;
    const size_t start = path.find_first_not_of('/', prefix.size());
    if (start == std::string::npos) return std::nullopt;
    return path.substr(start);
}

// The top folder of the volume Trash whose files/ held the item at the path, told by the path
// alone (the volume may be gone from there); empty for an item of no volume Trash.
std::string VolumeTopOf(const std::string &itemPath) {
    const std::string files = Parent(itemPath);
    return Name(files) == "files" ? TopDirectoryOf(Parent(files)) : std::string();
}

// The volume an item of a volume Trash is looked for on: the one holding `from`; none when
// that cannot be told, and then the item counts as emptied (its copy is kept).
std::optional<ItemVolume> VolumeOf(const std::string &itemPath, const FSRef *from) {
    if (!from || VolumeTopOf(itemPath).empty()) return ItemVolume{};
    const auto id = coreservices::FileIdentityAt(from->path);
    const std::optional<std::string> top = id ? coreservices::MountTopOf(id->mountID) : std::nullopt;
    if (!top) return std::nullopt;
    return ItemVolume{*top, id->device};
}

// The path on the volume now: the same place below the folder it is mounted on.
std::string PlaceNow(const std::string &path, const std::string &recordedTop, const ItemVolume &volume) {
    if (volume.top.empty() || volume.top == recordedTop) return path;
    const std::optional<std::string> below = Below(path, recordedTop);
    return below ? coreservices::JoinPath(volume.top, *below) : std::string();
}

// The path of the object inside the tree, never following links or leaving the file system;
// a tree of any depth is looked through whole.
std::string FindInTree(const std::string &root, const Identity &wanted, const ItemVolume &volume) {
    class Finder : public treewalk::Visitor {
    public:
        Finder(const std::string &root, const Identity &wanted, const ItemVolume &volume)
            : myWanted(wanted), myVolume(volume), myPath(root) {}
        bool Stop() override { return !myFound.empty(); }
        treewalk::Descend EnterFolder(const treewalk::Entry &entry, int, std::vector<std::string> &) override {
            myLengths.push_back(myPath.size());
            if (entry.depth > 0) myPath += "/" + std::string(entry.name);
            Match(myPath, entry);
            return treewalk::Descend::All;
        }
        void LeaveFolder(const treewalk::Entry &, int, bool) override {
            myPath.resize(myLengths.back());
            myLengths.pop_back();
        }
        void Item(const treewalk::Entry &entry) override {
            Match(entry.depth > 0 ? myPath + "/" + entry.name : myPath, entry);
        }
        const std::string &Found() const { return myFound; }

    private:
        void Match(const std::string &path, const treewalk::Entry &entry) {
            if (entry.st.st_ino == myWanted.object.node && HoldsObject(path, myWanted, myVolume)) myFound = path;
        }
        const Identity &myWanted;
        const ItemVolume &myVolume;
        std::string myPath;           // of the folder being walked
        std::vector<size_t> myLengths;  // of the paths of the folders above it
        std::string myFound;
    } finder(root, wanted, volume);
    treewalk::Walk(AT_FDCWD, root, finder);
    return finder.Found();
}

// ---- The alias record: our own layout, read back with every length checked ----

constexpr char kMagic[4] = {'T', 'M', 'A', 'L'};
// Version 1 has no file-system name; such aliases are matched by device number. Version 3
// adds the size and modification time at the end, by which an item of a file system without
// lasting inode numbers is known.
constexpr UInt32 kVersion = 3;

struct AliasContents {
    Identity identity;
    std::string path;      // where the item was when the alias was made
    std::string original;  // where it came from before the Trash, or empty
};

class Writer {
public:
    template <class T>
    void Put(T value) {
        myBytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    void PutText(const std::string &text) {
        Put(static_cast<UInt32>(text.size()));
        myBytes += text;
    }
    void PutBytes(const char *bytes, size_t count) { myBytes.append(bytes, count); }
    const std::string &Bytes() const { return myBytes; }

private:
    std::string myBytes;
};

class Reader {
public:
    Reader(const char *bytes, size_t size) : myText(bytes, size) {}
    template <class T>
    bool Get(T &value) {
        if (myText.size() < sizeof value) return false;
        std::memcpy(&value, myText.data(), sizeof value);
        myText.remove_prefix(sizeof value);
        return true;
    }
    bool GetText(std::string &text) {
        UInt32 length = 0;
        if (!Get(length) || myText.size() < length) return false;
        text.assign(myText.substr(0, length));
        myText.remove_prefix(length);
        return text.find('\0') == std::string::npos;
    }
    bool Skip(std::string_view expected) {
        if (myText.substr(0, expected.size()) != expected) return false;
        myText.remove_prefix(expected.size());
        return true;
    }

private:
    std::string_view myText;
};

std::string Encode(const AliasContents &alias) {
    Writer w;
    w.PutBytes(kMagic, sizeof kMagic);
    w.Put(kVersion);
    w.Put(alias.identity.object.device);
    w.Put(alias.identity.object.node);
    w.Put(alias.identity.object.kind);
    w.Put(alias.identity.object.birthSeconds);
    w.Put(alias.identity.object.birthNanoseconds);
    w.PutText(alias.identity.fileSystem);
    w.PutText(alias.path);
    w.PutText(alias.original);
    w.Put(alias.identity.object.size);
    w.Put(alias.identity.object.modSeconds);
    w.Put(alias.identity.object.modNanoseconds);
    return w.Bytes();
}

std::optional<AliasContents> Decode(const char *bytes, size_t size) {
    Reader r(bytes, size);
    AliasContents alias;
    UInt32 version = 0;
    Identity &id = alias.identity;
    if (!r.Skip(std::string_view(kMagic, sizeof kMagic)) || !r.Get(version) || version < 1 || version > kVersion ||
        !r.Get(id.object.device) || !r.Get(id.object.node) || !r.Get(id.object.kind) ||
        !r.Get(id.object.birthSeconds) || !r.Get(id.object.birthNanoseconds) ||
        (version >= 2 && !r.GetText(id.fileSystem)) || !r.GetText(alias.path) || !r.GetText(alias.original) ||
        (version >= 3 &&
         (!r.Get(id.object.size) || !r.Get(id.object.modSeconds) || !r.Get(id.object.modNanoseconds))) ||
        id.object.modNanoseconds >= 1000000000)
        return std::nullopt;
    return alias;
}

std::optional<AliasContents> DecodeAlias(AliasHandle inAlias) {
    if (!inAlias || !*inAlias) return std::nullopt;
    Handle h = reinterpret_cast<Handle>(inAlias);
    return Decode(*h, static_cast<size_t>(GetHandleSize(h)));
}

// The path where the object is now, trying the places in the order told at the top.
std::string Locate(const AliasContents &alias, const ItemVolume &volume) {
    const std::string top = VolumeTopOf(alias.path);
    const std::string place = PlaceNow(alias.path, top, volume);
    if (place.empty()) return {};
    if (HoldsObject(place, alias.identity, volume)) return place;
    // A Trash of another volume, mounted where this one was, is not walked in vain.
    if (const std::string files = TrashFilesFolderOf(place); !files.empty()) {
        const auto trash = IdentityAt(files);
        if (trash && SameFileSystem(*trash, alias.identity, volume) && trash->nodeLasts)
            if (std::string found = FindInTree(files, alias.identity, volume); !found.empty()) return found;
    }
    const std::string original = PlaceNow(alias.original, top, volume);
    return !original.empty() && HoldsObject(original, alias.identity, volume) ? original : std::string();
}

// Hands out the part of the original place that `part` takes from the alias (nothing: fnfErr).
OSErr CopyOriginalPath(AliasHandle inAlias, char **path,
                       const std::function<std::optional<std::string>(const AliasContents &)> &part) {
    if (!inAlias || !*inAlias || !path) return paramErr;
    *path = nullptr;
    Handle h = reinterpret_cast<Handle>(inAlias);
    const auto alias = Decode(*h, static_cast<size_t>(GetHandleSize(h)));
    if (!alias) return paramErr;
    const std::optional<std::string> text = part(*alias);
    if (!text) return fnfErr;
    *path = strdup(text->c_str());
    return *path ? noErr : memFullErr;
}

}  // namespace

extern "C" {

Handle NewHandle(Size byteCount) {
    if (byteCount < 0) return nullptr;
    auto *block = static_cast<HandleBlock *>(std::malloc(sizeof(HandleBlock)));
    if (!block) return nullptr;
    block->data = static_cast<Ptr>(std::calloc(byteCount > 0 ? byteCount : 1, 1));
    block->size = byteCount;
    if (!block->data) {
        std::free(block);
        return nullptr;
    }
    return &block->data;
}

Size GetHandleSize(Handle h) {
    return h ? BlockOf(h)->size : 0;
}

void DisposeHandle(Handle h) {
    if (!h) return;
    std::free(BlockOf(h)->data);
    std::free(BlockOf(h));
}

OSErr FSNewAlias(const FSRef *, const FSRef *target, AliasHandle *inAlias) {
    if (!target || !inAlias) return paramErr;
    *inAlias = nullptr;
    AliasContents alias;
    alias.path = target->path;
    const auto id = IdentityAt(alias.path);
    if (!id || id->object.device != target->device || id->object.node != target->node) return fnfErr;
    alias.identity = *id;
    alias.original = OriginalLocationOf(alias.path);

    const std::string bytes = Encode(alias);
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return memFullErr;
    std::memcpy(*h, bytes.data(), bytes.size());
    *inAlias = reinterpret_cast<AliasHandle>(h);
    return noErr;
}

OSErr FSResolveAliasWithMountFlags(const FSRef *fromFile, AliasHandle inAlias, FSRef *target, Boolean *wasChanged,
                                   unsigned long) {
    if (!inAlias || !*inAlias || !target) return paramErr;
    Handle h = reinterpret_cast<Handle>(inAlias);
    const auto alias = Decode(*h, static_cast<size_t>(GetHandleSize(h)));
    if (!alias) return paramErr;
    const std::optional<ItemVolume> volume = VolumeOf(alias->path, fromFile);
    const std::string where = volume ? Locate(*alias, *volume) : std::string();
    const auto found = IdentityAt(where);
    if (where.empty() || !found) return fnfErr;
    if (where.size() >= sizeof target->path) return bdNamErr;
    std::memcpy(target->path, where.c_str(), where.size() + 1);
    // The object as it is now: its device number may differ from the one recorded.
    target->device = found->object.device;
    target->node = found->object.node;
    target->birthSeconds = found->object.birthSeconds;
    target->birthNanoseconds = found->object.birthNanoseconds;
    if (wasChanged) *wasChanged = where != alias->path;
    return noErr;
}

Boolean TMAliasMadeOnAnotherVolume(AliasHandle inAlias, const FSRef *fromFile) {
    if (!fromFile) return false;
    const auto alias = DecodeAlias(inAlias);
    const auto from = IdentityAt(fromFile->path);
    return alias && from && !alias->identity.fileSystem.empty() && !from->fileSystem.empty() &&
           alias->identity.fileSystem != from->fileSystem;
}

Boolean TMAliasRecordsBirthTime(AliasHandle inAlias) {
    const auto alias = DecodeAlias(inAlias);
    return alias && (alias->identity.object.birthSeconds || alias->identity.object.birthNanoseconds);
}

OSErr TMAliasCopyOriginalPath(AliasHandle inAlias, char **path) {
    return CopyOriginalPath(inAlias, path, [](const AliasContents &alias) -> std::optional<std::string> {
        if (alias.original.empty()) return std::nullopt;
        return alias.original;
    });
}

OSErr TMAliasCopyOriginalPathInVolume(AliasHandle inAlias, char **path) {
    return CopyOriginalPath(inAlias, path, [](const AliasContents &alias) -> std::optional<std::string> {
        const std::string top = VolumeTopOf(alias.path);
        const std::optional<std::string> below = top.empty() ? std::nullopt : Below(alias.original, top);
        if (!below || ClimbsOut(*below)) return std::nullopt;
        return below;
    });
}

}  // extern "C"
