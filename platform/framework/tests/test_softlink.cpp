// Functions bound by name at every call, and the error that names a missing one.
#include "Errors.h"
#include "SoftLink.h"

#include <CoreFoundation/CFString.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace framework;

namespace {

// Expects Symbol to throw FunctionNotFoundException for this name, carrying both the function and
// the library name as fields and inside what(). A symbol that is found is recorded as a failure,
// and the test goes on.
void ExpectNotFound(const SoftLibrary &library, const char *function) {
    try {
        library.Symbol(function);
        ADD_FAILURE() << function << " was found";
    } catch (const FunctionNotFoundException &e) {
        EXPECT_EQ(e.Function(), function);
        EXPECT_EQ(e.Library(), library.Name());
        EXPECT_NE(std::string(e.what()).find(function), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(library.Name()), std::string::npos);
    }
}

}  // namespace

TEST(SoftLink, CarbonIsTheLinkedCoreFoundation) {
    EXPECT_EQ(Carbon().Name(), "Carbon.framework");
    // The same library the program links: one set of constants for everyone.
    EXPECT_EQ(Carbon().Symbol("CFRetain"), reinterpret_cast<void *>(&CFRetain));
    ::CFStringRef s = TM_SOFT(Carbon(), CFStringCreateWithCString)(nullptr, "abc", kCFStringEncodingUTF8);
    // The string made from "abc" has length 3. It comes from a Create call holding one retain, so
    // it is released through the soft-linked CFRelease.
    EXPECT_EQ(TM_SOFT(Carbon(), CFStringGetLength)(s), 3);
    TM_SOFT(Carbon(), CFRelease)(s);
}

TEST(SoftLink, SystemIsTheCLibrary) {
    EXPECT_EQ(System().Name(), "System.framework");
    EXPECT_EQ(TM_SOFT(System(), getuid)(), getuid());
}

TEST(SoftLink, MissingFunctionNamesFunctionAndLibrary) {
    ExpectNotFound(Carbon(), "CFNoSuchFunction");
    ExpectNotFound(System(), "no_such_function");
    // A library whose file cannot be loaded reports a missing function the same way, under its own
    // name.
    SoftLibrary absent("Nowhere.framework", "libTrovemarkNowhere.so.1");
    ExpectNotFound(absent, "CFRetain");
}

TEST(SoftLink, HiddenFunctionFailsOnlyWhileHidden) {
    {
        // HiddenFunction makes only the named function of the named library unfindable while it
        // lives; CFRelease and System's getuid are still found.
        HiddenFunction hidden("Carbon.framework", "CFRetain");
        ExpectNotFound(Carbon(), "CFRetain");
        EXPECT_NE(Carbon().Symbol("CFRelease"), nullptr);
        EXPECT_NE(System().Symbol("getuid"), nullptr);
        {
            // The inner HiddenFunction for the same name ends here, and its end must not reveal
            // CFRetain while the outer one still lives.
            HiddenFunction again("Carbon.framework", "CFRetain");
        }
        ExpectNotFound(Carbon(), "CFRetain");  // still hidden by the outer one
    }
    EXPECT_NE(Carbon().Symbol("CFRetain"), nullptr);
}
