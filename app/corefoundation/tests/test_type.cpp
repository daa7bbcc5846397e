// The base wrapper and the factory: which class a reference gets, how retains are owned, and
// what happens when a function bound by name is missing.
#include <CFArray.h>
#include <CFBoolean.h>
#include <CFBundle.h>
#include <CFData.h>
#include <CFDate.h>
#include <CFDictionary.h>
#include <CFMutableArray.h>
#include <CFMutableData.h>
#include <CFMutableDictionary.h>
#include <CFMutableString.h>
#include <CFNull.h>
#include <CFNumber.h>
#include <CFString.h>
#include <CFURL.h>

#include <CoreFoundation/CoreFoundation.h>

#include <Errors.h>
#include <SoftLink.h>

#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

using namespace CoreFoundation;
using framework::HiddenFunction;

namespace {

// Wrappers of nothing must not look anything up, so hiding these changes nothing for them.
const char *const kEveryBaseFunction[] = {"CFRetain", "CFRelease", "CFGetRetainCount", "CFEqual",
                                          "CFHash",   "CFShow",    "CFCopyDescription"};

CFTypeRef ImmutableArray() { return CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks); }
CFTypeRef MutableArray() { return CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks); }
CFTypeRef MutableDictionary() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}
CFTypeRef ImmutableData() { return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("ab"), 2); }
CFTypeRef MutableData() { return CFDataCreateMutable(nullptr, 0); }
CFTypeRef ImmutableString() { return CFStringCreateWithCString(nullptr, "abc", kCFStringEncodingUTF8); }
CFTypeRef MutableString() { return CFStringCreateMutable(nullptr, 0); }
CFTypeRef Number() {
    const int value = 7;
    return CFNumberCreate(nullptr, kCFNumberIntType, &value);
}
CFTypeRef Date() { return CFDateCreate(nullptr, 12.5); }
CFTypeRef URL() { return CFURLCreateWithString(nullptr, CFSTR("http://example.com/"), nullptr); }
CFTypeRef UUID() { return CFUUIDCreate(nullptr); }

std::type_index ClassOf(const std::shared_ptr<CFType> &wrapper) { return typeid(*wrapper); }

}  // namespace

TEST(NewObject, MakesTheClassThatFitsTypeAndMutability) {
    struct Case {
        const char *what;
        CFTypeRef (*make)();
        int32_t mutability;
        std::type_index expected;
    };
    const Case cases[] = {
        {"immutable array", ImmutableArray, 0, typeid(CFArray)},
        {"immutable array, mutable asked", ImmutableArray, 1, typeid(CFArray)},
        {"mutable array", MutableArray, 0, typeid(CFArray)},
        {"mutable array, containers", MutableArray, 1, typeid(CFMutableArray)},
        {"mutable array, leaves", MutableArray, 2, typeid(CFMutableArray)},
        {"mutable dictionary", MutableDictionary, 0, typeid(CFDictionary)},
        {"mutable dictionary, containers", MutableDictionary, 1, typeid(CFMutableDictionary)},
        {"immutable data, leaves", ImmutableData, 2, typeid(CFData)},
        {"mutable data, containers", MutableData, 1, typeid(CFData)},
        {"mutable data, leaves", MutableData, 2, typeid(CFMutableData)},
        {"immutable string, leaves", ImmutableString, 2, typeid(CFString)},
        {"mutable string", MutableString, 0, typeid(CFString)},
        {"mutable string, containers", MutableString, 1, typeid(CFString)},
        {"mutable string, leaves", MutableString, 2, typeid(CFMutableString)},
        {"number", Number, 2, typeid(CFNumber)},
        {"date", Date, 0, typeid(CFDate)},
        {"URL", URL, 0, typeid(CFURL)},
        {"UUID", UUID, 2, typeid(CFType)},
    };
    for (const Case &c : cases) {
        CFTypeRef reference = c.make();
        const auto wrapper = CFType::NewObject(reference, true, c.mutability);
        EXPECT_EQ(ClassOf(wrapper), c.expected) << c.what;
        EXPECT_EQ(wrapper->Reference(), reference) << c.what;
        EXPECT_EQ(wrapper->TypeID(), CoreFoundation::CFTypeID(CFGetTypeID(reference))) << c.what;
    }
}

TEST(NewObject, WrapsTheSharedConstants) {
    EXPECT_EQ(ClassOf(CFType::NewObject(kCFNull, false, 0)), typeid(CFNull));
    EXPECT_EQ(ClassOf(CFType::NewObject(CFBundleGetMainBundle(), false, 0)), typeid(CFBundle));
}

TEST(NewObject, NullReferenceGivesAnEmptyPlainWrapper) {
    const auto wrapper = CFType::NewObject(nullptr, false, 2);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ClassOf(wrapper), typeid(CFType));
    EXPECT_TRUE(wrapper->IsNULL());
    EXPECT_EQ(wrapper->TypeID(), CoreFoundation::CFTypeID(0));
    EXPECT_EQ(wrapper->Hash(), 0u);
    EXPECT_EQ(wrapper->RefCount(), 0);
    EXPECT_EQ(wrapper->Description(), QString());
}

TEST(NewObject, BooleansAnswerTheSharedWrappersWithoutKeepingARetain) {
    const CFIndex trueCount = CFGetRetainCount(kCFBooleanTrue);
    const CFIndex falseCount = CFGetRetainCount(kCFBooleanFalse);
    EXPECT_EQ(CFType::NewObject(kCFBooleanTrue, false, 0), CFBoolean::GetTrue());
    EXPECT_EQ(CFType::NewObject(kCFBooleanFalse, false, 0), CFBoolean::GetFalse());
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), trueCount);
    EXPECT_EQ(CFGetRetainCount(kCFBooleanFalse), falseCount);
    EXPECT_TRUE(static_cast<bool>(*CFBoolean::GetTrue()));
    EXPECT_FALSE(static_cast<bool>(*CFBoolean::GetFalse()));
    EXPECT_FALSE(static_cast<bool>(CFBoolean(nullptr, false)));
}

TEST(Ownership, AWrapperOwnsExactlyOneRetain) {
    CFTypeRef string = ImmutableString();  // count 1, ours
    {
        const auto wrapped = CFType::NewObject(string, false, 0);
        EXPECT_EQ(CFGetRetainCount(string), 2);
        EXPECT_EQ(wrapped->RefCount(), 2);
        {
            CFString second(string, false);
            EXPECT_EQ(CFGetRetainCount(string), 3);
        }
        EXPECT_EQ(CFGetRetainCount(string), 2);
        wrapped->Retain();
        EXPECT_EQ(CFGetRetainCount(string), 3);
        wrapped->Release();
        EXPECT_EQ(CFGetRetainCount(string), 2);
    }
    EXPECT_EQ(CFGetRetainCount(string), 1);
    CFRetain(string);  // one more, handed over with ownership
    { const auto adopted = CFType::NewObject(string, true, 0); }
    EXPECT_EQ(CFGetRetainCount(string), 1);
    CFRelease(string);
}

TEST(Ownership, SharedOperationsOnABareReference) {
    CFTypeRef string = ImmutableString();
    CFType::Retain(string);
    EXPECT_EQ(CFType::RefCount(string), 2);
    CFType::Release(string);
    EXPECT_EQ(CFType::RefCount(string), 1);
    CFRelease(string);
    for (const char *name : kEveryBaseFunction) {
        HiddenFunction hidden("Carbon.framework", name);
        CFType::Retain(nullptr);
        CFType::Release(nullptr);
        EXPECT_EQ(CFType::RefCount(nullptr), 0);
    }
}

TEST(Comparison, IdentityForTheOperatorEqualityForEquals) {
    const auto a = std::make_shared<CFString>("same");
    const auto b = std::make_shared<CFString>("same");
    const auto alsoA = CFType::NewObject(a->Reference(), false, 0);
    EXPECT_EQ(a->Operator_Compare(alsoA), 0);
    EXPECT_TRUE(a->Equals(alsoA));
    EXPECT_EQ(a->Operator_Compare(b), 1);
    EXPECT_TRUE(a->Equals(b));
    EXPECT_EQ(a->Operator_Compare(nullptr), 1);
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_FALSE(a->Equals(std::make_shared<CFString>("other")));
    EXPECT_EQ(a->Hash(), b->Hash());
    EXPECT_EQ(static_cast<CFTypeRef>(*a), a->Reference());
}

TEST(Comparison, NothingEqualsOnlyNothing) {
    const auto empty = CFType::NewObject(nullptr, false, 0);
    const auto string = std::make_shared<CFString>("x");
    HiddenFunction hidden("Carbon.framework", "CFEqual");  // none of these may call it
    EXPECT_TRUE(empty->Equals(nullptr));
    EXPECT_TRUE(empty->Equals(CFType::NewObject(nullptr, false, 0)));
    EXPECT_FALSE(empty->Equals(string));
    EXPECT_FALSE(string->Equals(empty));
}

TEST(Description, OfObjectsAndTypes) {
    EXPECT_FALSE(CFString("abc").Description().isEmpty());
    EXPECT_EQ(CFType::TypeDescription(CoreFoundation::CFTypeID(0)), QString());
    EXPECT_EQ(CFType::TypeDescription(CFString("abc").TypeID()), QString("CFString"));
    EXPECT_EQ(CFType::TypeValue(CoreFoundation::CFTypeID(42)), 42u);
}

TEST(VerifyType, RaisesWhenTheObjectIsNotOfTheWrappersClass) {
    CFNumber number(int32_t{3});
    EXPECT_NO_THROW(number.VerifyType());
    EXPECT_NO_THROW(CFString(nullptr, false).VerifyType());
    EXPECT_THROW(CFString(number.Reference(), false).VerifyType(), framework::TypeMismatchException);
    EXPECT_THROW(CFType(number.Reference(), false).VerifyType(), framework::TypeMismatchException);
}

TEST(Binding, AMissingFunctionRaisesNamingItAndTheLibrary) {
    const auto string = std::make_shared<CFString>("abc");
    struct Case {
        const char *function;
        std::function<void()> operation;
    };
    const Case cases[] = {
        {"CFEqual", [&] { string->Equals(string); }},
        {"CFHash", [&] { string->Hash(); }},
        {"CFShow", [&] { string->Show(); }},
        {"CFGetRetainCount", [&] { string->RefCount(); }},
        {"CFRetain", [&] { string->Retain(); }},
        {"CFRelease", [&] { string->Release(); }},
        {"CFCopyDescription", [&] { string->Description(); }},
        {"CFRetain", [&] { CFType::NewObject(kCFNull, false, 0); }},
        {"CFRetain", [&] { string->StringValue(); }},
        {"CFBooleanGetValue", [&] { static_cast<bool>(*CFBoolean::GetTrue()); }},
    };
    for (const Case &c : cases) {
        HiddenFunction hidden("Carbon.framework", c.function);
        try {
            c.operation();
            ADD_FAILURE() << c.function << " was not needed";
        } catch (const framework::FunctionNotFoundException &e) {
            EXPECT_EQ(e.Function(), c.function);
            EXPECT_EQ(e.Library(), "Carbon.framework");
        }
    }
    EXPECT_EQ(string->StringValue(), QString("abc"));  // the wrapper is unchanged
}

TEST(Binding, AWrapperOfNothingLooksNothingUp) {
    const auto empty = CFType::NewObject(nullptr, false, 0);
    std::vector<std::unique_ptr<HiddenFunction>> hidden;
    for (const char *name : kEveryBaseFunction) hidden.push_back(std::make_unique<HiddenFunction>("Carbon.framework", name));
    EXPECT_EQ(empty->Hash(), 0u);
    EXPECT_EQ(empty->RefCount(), 0);
    EXPECT_EQ(empty->Description(), QString());
    EXPECT_TRUE(empty->Equals(nullptr));
    empty->Show();
    empty->Retain();
    empty->Release();
    EXPECT_EQ(CFString(framework::CFStringRef()).StringValue(), QString());
}
