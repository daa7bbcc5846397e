// Another process for the preference tests:
//   preferences_tool set DOMAIN KEY TEXT   sets the text and synchronises; exit 1 when that failed
//   preferences_tool get DOMAIN KEY        synchronises and prints the value; exit 3 when absent
// DOMAIN "-" is the current application.
#include "CFTestHelpers.h"

#include <cstdio>
#include <cstring>

using cftest::Ref;
using cftest::Str;

namespace {

std::string Shown(CFPropertyListRef value) {
    if (CFGetTypeID(value) == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "true" : "false";
    return cftest::Text(value).value_or("other");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    Ref<CFStringRef> named = Str(argv[2]);
    CFStringRef domain = std::strcmp(argv[2], "-") == 0 ? kCFPreferencesCurrentApplication : named.get();
    Ref<CFStringRef> key = Str(argv[3]);
    if (std::strcmp(argv[1], "set") == 0 && argc == 5) {
        CFPreferencesSetAppValue(key, Str(argv[4]), domain);
        return CFPreferencesAppSynchronize(domain) ? 0 : 1;
    }
    if (std::strcmp(argv[1], "get") == 0) {
        CFPreferencesAppSynchronize(domain);
        Ref<> value(CFPreferencesCopyAppValue(key, domain));
        if (!value) return 3;
        std::printf("%s\n", Shown(value).c_str());
        return 0;
    }
    return 2;
}
