// What the Core Foundation tests share: a holder that releases a reference, and short
// makers and readers of strings, numbers and property-list files.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cftest {

// Owns one reference and releases it when it goes.
template <class T = CFTypeRef> class Ref {
public:
    Ref() = default;
    explicit Ref(T ref) : myRef(ref) {}
    Ref(Ref &&other) noexcept : myRef(std::exchange(other.myRef, nullptr)) {}
    Ref &operator=(Ref &&other) noexcept {
        std::swap(myRef, other.myRef);
        return *this;
    }
    ~Ref() {
        if (myRef) CFRelease(myRef);
    }
    T get() const { return myRef; }
    T release() { return std::exchange(myRef, nullptr); }
    operator T() const { return myRef; }
    explicit operator bool() const { return myRef != nullptr; }

private:
    T myRef = nullptr;
};

// Keeps objects alive for a whole test, so that tables can hold plain references.
class Pool {
public:
    Pool() = default;
    Pool(const Pool &) = delete;
    ~Pool() {
        for (CFTypeRef ref : myRefs) CFRelease(ref);
    }
    template <class T> T operator()(Ref<T> &&ref) {
        T raw = ref.release();
        if (raw) myRefs.push_back(raw);
        return raw;
    }

private:
    std::vector<CFTypeRef> myRefs;
};

inline Ref<CFStringRef> Str(const std::string &utf8) {
    return Ref<CFStringRef>(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()),
                                                    CFIndex(utf8.size()), kCFStringEncodingUTF8, false));
}

// The UTF-8 text of a string, or nothing.
inline std::optional<std::string> Text(CFTypeRef string) {
    if (!string || CFGetTypeID(string) != CFStringGetTypeID()) return std::nullopt;
    auto s = static_cast<CFStringRef>(string);
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string buffer(size_t(size), '\0');
    if (!CFStringGetCString(s, buffer.data(), size, kCFStringEncodingUTF8)) return std::nullopt;
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

inline Ref<CFNumberRef> Int64(SInt64 value) {
    return Ref<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
}
inline Ref<CFNumberRef> Double(double value) {
    return Ref<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberDoubleType, &value));
}

inline Ref<CFDataRef> Bytes(const std::string &bytes) {
    return Ref<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size())));
}

inline std::string BytesOf(CFDataRef data) {
    return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

inline Ref<CFMutableDictionaryRef> NewDictionary() {
    return Ref<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Reads a property list from bytes; null when they are refused.
inline Ref<> Parse(const std::string &bytes, CFOptionFlags options = kCFPropertyListImmutable,
                   CFPropertyListFormat *format = nullptr) {
    Ref<CFDataRef> data = Bytes(bytes);
    return Ref<>(CFPropertyListCreateWithData(nullptr, data, options, format, nullptr));
}

// The XML text of a property list, or nothing when it cannot be written.
inline std::optional<std::string> XML(CFPropertyListRef plist) {
    Ref<CFDataRef> data(CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!data) return std::nullopt;
    return BytesOf(data);
}

inline Ref<CFURLRef> FileURL(const std::string &path, bool isDirectory = false) {
    return Ref<CFURLRef>(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                                 CFIndex(path.size()), isDirectory));
}

// Reads a property-list file through a read stream, as the programs do.
inline Ref<> ReadPlist(const std::string &path, CFOptionFlags options = kCFPropertyListImmutable) {
    Ref<CFURLRef> url = FileURL(path);
    if (!url) return {};
    Ref<CFReadStreamRef> stream(CFReadStreamCreateWithFile(nullptr, url));
    if (!stream || !CFReadStreamOpen(stream)) return {};
    Ref<> plist(CFPropertyListCreateFromStream(nullptr, stream, 0, options, nullptr, nullptr));
    CFReadStreamClose(stream);
    return plist;
}

// Writes a property list as XML through a write stream; answers the bytes written (0 on
// failure) and whether the file was put in place.
inline std::pair<CFIndex, bool> WritePlist(CFPropertyListRef plist, const std::string &path) {
    Ref<CFURLRef> url = FileURL(path);
    if (!url) return {0, false};
    Ref<CFWriteStreamRef> stream(CFWriteStreamCreateWithFile(nullptr, url));
    if (!stream || !CFWriteStreamOpen(stream)) return {0, false};
    CFIndex written = CFPropertyListWriteToStream(plist, stream, kCFPropertyListXMLFormat_v1_0, nullptr);
    bool committed = CFWriteStreamCloseAndCommit(stream);
    return {written, committed};
}

}  // namespace cftest
