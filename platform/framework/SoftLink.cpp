/*
 * Libraries are opened on their first lookup and kept open; every symbol lookup asks dlsym again.
 * A process-wide multiset of hidden library and function pairs, filled and emptied by
 * HiddenFunction objects, makes lookups fail as if the function were missing. Its atomic count
 * lets lookups skip the mutex while nothing is hidden.
 */
#include "SoftLink.h"

#include "Errors.h"

#include <dlfcn.h>

#include <atomic>
#include <set>
#include <utility>

namespace framework {
namespace {

struct HiddenNames {
    std::mutex lock;
    // A multiset, so two HiddenFunction objects for the same pair may overlap and the pair stays
    // hidden until both are gone.
    std::multiset<std::pair<std::string, std::string>> names;
    std::atomic<int> count{0};  // lets every lookup skip the lock while nothing is hidden
};

HiddenNames &Hidden() {
    // A function-local static, made once on first use even when several threads ask at the same
    // moment.
    static HiddenNames hidden;
    return hidden;
}

bool IsHidden(const std::string &library, const char *function) {
    HiddenNames &hidden = Hidden();
    // The acquire load pairs with the release stores made under the lock when the set changes.
    if (hidden.count.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard guard(hidden.lock);
    return hidden.names.count({library, function}) != 0;
}

}  // namespace

SoftLibrary::SoftLibrary(std::string name, std::string file) : myName(std::move(name)), myFile(std::move(file)) {}

void *SoftLibrary::Handle() const {
    // Opened once and never closed: the functions handed out stay valid for the whole run.
    std::call_once(myOpened, [this] { myHandle = dlopen(myFile.c_str(), RTLD_NOW); });
    return myHandle;
}

void *SoftLibrary::Symbol(const char *function) const {
    void *handle = Handle();
    // A library that failed to open gives a null handle, and then no lookup is tried.
    void *address = handle && !IsHidden(myName, function) ? dlsym(handle, function) : nullptr;
    // A missing library, a missing function and a hidden one all raise the same error.
    if (!address) throw FunctionNotFoundException(function, myName);
    return address;
}

const SoftLibrary &Carbon() {
    static const SoftLibrary library("Carbon.framework", "libCoreFoundation.so.1");
    return library;
}

const SoftLibrary &System() {
    static const SoftLibrary library("System.framework", "libc.so.6");
    return library;
}

HiddenFunction::HiddenFunction(std::string library, std::string function)
    : myLibrary(std::move(library)), myFunction(std::move(function)) {
    HiddenNames &hidden = Hidden();
    std::lock_guard guard(hidden.lock);
    hidden.names.emplace(myLibrary, myFunction);
    // The count is stored while the lock is still held, so it matches the set's size.
    hidden.count.store(static_cast<int>(hidden.names.size()), std::memory_order_release);
}

HiddenFunction::~HiddenFunction() {
    HiddenNames &hidden = Hidden();
    std::lock_guard guard(hidden.lock);
    // find always succeeds, since this object's constructor inserted the pair; erasing by iterator
    // removes only one copy of it.
    hidden.names.erase(hidden.names.find({myLibrary, myFunction}));
    hidden.count.store(static_cast<int>(hidden.names.size()), std::memory_order_release);
}

}  // namespace framework
