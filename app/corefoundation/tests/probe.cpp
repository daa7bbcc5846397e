// Answers what the object layer sees in this process, one "name=value" line each:
//   probe bundle KEY...            the main bundle's locations, identifier and Info.plist values
//   probe pref-get KEY DOMAIN 0|1  the boolean preference after synchronising, with that default
//   probe pref-set KEY DOMAIN 0|1  stores the boolean preference and synchronises
#include <CFBundle.h>
#include <CFPreferences.h>
#include <CFString.h>
#include <CFURL.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace CoreFoundation;

namespace {

void Print(const char *name, const QString &value) { std::printf("%s=%s\n", name, value.toUtf8().constData()); }

QString PathOf(const std::shared_ptr<CFURL> &url) { return url ? url->StringValue() : QString("nil"); }

int ShowBundle(int count, char **keys) {
    const auto bundle = CFBundle::Application();
    Print("identifier", bundle->Identifier());
    Print("url", PathOf(bundle->URL()));
    Print("executable", PathOf(bundle->ExecutableFile()));
    Print("resources", PathOf(bundle->ResourcesDirectory()));
    Print("frameworks", PathOf(bundle->FrameworksDirectory()));
    for (int i = 0; i < count; ++i) {
        const auto value = std::dynamic_pointer_cast<CFString>(bundle->InfoDictionaryValue(keys[i]));
        Print(keys[i], value ? value->StringValue() : QString("nil"));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "bundle") return ShowBundle(argc - 2, argv + 2);
    if (argc != 5) return 2;
    const bool flag = std::strcmp(argv[4], "1") == 0;
    if (command == "pref-get") {
        CFPreferences::Sync(argv[3]);
        Print(argv[2], CFPreferences::Enabled(argv[2], argv[3], flag) ? "1" : "0");
        return 0;
    }
    if (command == "pref-set") {
        CFPreferences::SetEnabled(argv[2], argv[3], flag);
        return CFPreferences::Sync(argv[3]) ? 0 : 1;
    }
    return 2;
}
