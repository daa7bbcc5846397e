// Arrays and dictionaries of wrappers: building, reading, changing, and their errors.
#include <CFArray.h>
#include <CFDictionary.h>
#include <CFMutableArray.h>
#include <CFMutableDictionary.h>
#include <CFNumber.h>
#include <CFString.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFPrivate.h>

#include <Errors.h>

#include <gtest/gtest.h>

#include <QStringList>

using namespace CoreFoundation;
using framework::NilObjectException;
using framework::OutOfBoundsException;

namespace {

// Each call makes a new wrapper holding a new Core Foundation object.
std::shared_ptr<CFType> Text(const char *text) { return std::make_shared<CFString>(text); }
std::shared_ptr<CFType> Number(int32_t value) { return std::make_shared<CFNumber>(value); }

// A non-string shows as a marker text, so a wrong element type fails the comparison visibly.
QString TextOf(const std::shared_ptr<CFType> &wrapper) {
    auto string = std::dynamic_pointer_cast<CFString>(wrapper);
    return string ? string->StringValue() : QString("<not a string>");
}

}  // namespace

TEST(CFArray, HoldsTheListsObjectsInOrder) {
    const CFTypeList list = {Text("a"), Number(2), Text("c")};
    CFArray array(list);
    ASSERT_EQ(array.Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const auto element = array.Value(i);
        // Value wraps the stored object itself, in a new wrapper at each call.
        EXPECT_EQ(element->Reference(), list[i]->Reference());
        EXPECT_NE(element, list[i]);  // a new wrapper each time
        EXPECT_NE(element, array.Value(i));
    }
    // The element wrappers made by Value are gone by here, leaving the list's wrapper and the
    // array's retain.
    EXPECT_EQ(CFGetRetainCount(list[0]->Reference()), 2);  // the list's wrapper and the array
    // Built from a list, the array is immutable.
    EXPECT_FALSE(_CFIsMutable(array.Reference()));
}

TEST(CFArray, EmptyListAndWrapperOfNothing) {
    EXPECT_EQ(CFArray(CFTypeList{}).Count(), 0);
    // A wrapper of nothing counts zero, so index 0 is already out of bounds.
    CFArray empty(nullptr, false);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_THROW(empty.Value(0), OutOfBoundsException);
}

TEST(CFArray, IndexOutsideIsOutOfBounds) {
    CFMutableArray array(CFTypeList{Text("a"), Text("b")});
    // Below zero, at the count, and far beyond; SetValue checks the same range.
    for (int32_t index : {-1, 2, 100}) {
        EXPECT_THROW(array.Value(index), OutOfBoundsException) << index;
        EXPECT_THROW(array.SetValue(index, Text("x")), OutOfBoundsException) << index;
    }
    // Append grows the array, so index 2 becomes valid.
    array.Append(Text("c"));
    EXPECT_EQ(TextOf(array.Value(2)), QString("c"));
}

TEST(CFArray, NilElementsAreNilObjects) {
    // One nil in the list fails the whole construction.
    EXPECT_THROW(CFArray(CFTypeList{Text("a"), nullptr}), NilObjectException);
    // An empty mutable array made from the int32_t 0.
    CFMutableArray array(int32_t{0});
    EXPECT_THROW(array.Append(nullptr), NilObjectException);
    array.Append(Text("a"));
    EXPECT_THROW(array.SetValue(0, nullptr), NilObjectException);
    // The failed SetValue left the one element in place.
    EXPECT_EQ(array.Count(), 1);
}

TEST(CFMutableArray, ChangesInPlaceAndClonesAreIndependent) {
    CFMutableArray array(CFTypeList{Text("a"), Text("b")});
    EXPECT_TRUE(_CFIsMutable(array.Reference()));
    array.SetValue(1, Text("B"));
    EXPECT_EQ(TextOf(array.Value(1)), QString("B"));
    const auto clone = array.Clone();
    // Clone answers an immutable CFArray, a copy that the later Append does not reach.
    EXPECT_EQ(typeid(*clone), typeid(CFArray));
    EXPECT_FALSE(_CFIsMutable(clone->Reference()));
    array.Append(Text("c"));
    EXPECT_EQ(clone->Count(), 2);
    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(TextOf(clone->Value(1)), QString("B"));
}

TEST(CFArray, MutableElementsComeBackImmutable) {
    auto inner = std::make_shared<CFMutableDictionary>();
    CFArray array(CFTypeList{inner, std::make_shared<CFMutableArray>(int32_t{0})});
    // Elements come back through the factory as immutable wrapper classes, even when mutable
    // wrappers went in.
    EXPECT_EQ(typeid(*array.Value(0)), typeid(CFDictionary));
    EXPECT_EQ(typeid(*array.Value(1)), typeid(CFArray));
}

TEST(CFDictionary, PairsTheListsKeysWithTheirValues) {
    CFDictionary dictionary(CFTypeList{Text("one"), Text("two")}, CFTypeList{Number(1), Number(2)});
    EXPECT_EQ(dictionary.Count(), 2);
    // Lookup is by Core Foundation equality: a new string "one" finds the key.
    EXPECT_EQ(std::dynamic_pointer_cast<CFNumber>(dictionary.Value(Text("one")))->IntegerValue(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<CFNumber>(dictionary.Value(Text("two")))->IntegerValue(), 2);
    // Each lookup gives a new wrapper, even for the same key.
    EXPECT_NE(dictionary.Value(Text("one")), dictionary.Value(Text("one")));
    EXPECT_EQ(dictionary.Value(Text("three")), nullptr);
    // A nil key answers nil rather than raising.
    EXPECT_EQ(dictionary.Value(nullptr), nullptr);
    EXPECT_TRUE(dictionary.HasKey(Text("two")));
    EXPECT_FALSE(dictionary.HasKey(Text("2")));
    // HasValue also compares by equality, with a new number object.
    EXPECT_TRUE(dictionary.HasValue(Number(2)));
    EXPECT_FALSE(dictionary.HasValue(Number(3)));
    EXPECT_FALSE(dictionary.HasKey(nullptr));
    QStringList keys;
    for (const auto &key : dictionary.Keys()) keys << TextOf(key);
    // Sorted first, since the dictionary's key order is not fixed.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"one", "two"}));
}

TEST(CFDictionary, ListsMustMatchAndHoldNoNil) {
    EXPECT_EQ(CFDictionary(CFTypeList{}, CFTypeList{}).Count(), 0);
    // Two keys with three values is an out-of-bounds error.
    EXPECT_THROW(CFDictionary(CFTypeList{Text("a"), Text("b")}, CFTypeList{Number(1), Number(2), Number(3)}),
                 OutOfBoundsException);
    // A nil value or a nil key raises NilObjectException.
    EXPECT_THROW(CFDictionary(CFTypeList{Text("a")}, CFTypeList{nullptr}), NilObjectException);
    EXPECT_THROW(CFDictionary(CFTypeList{nullptr}, CFTypeList{Number(1)}), NilObjectException);
}

TEST(CFDictionary, AWrapperOfNothingAnswersNothingAndChangesNothing) {
    CFMutableDictionary empty(nullptr, false);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_TRUE(empty.Keys().empty());
    EXPECT_EQ(empty.Value(Text("a")), nullptr);
    EXPECT_FALSE(empty.HasKey(Text("a")));
    EXPECT_FALSE(empty.HasValue(Text("a")));
    // Changes to a wrapper of nothing do nothing and raise nothing; it stays a wrapper of nothing.
    empty.SetValue(Text("a"), Text("b"));
    empty.Remove(Text("a"));
    empty.Clear();
    EXPECT_TRUE(empty.IsNULL());
    // Copying from a nil dictionary also gives a wrapper of nothing.
    EXPECT_TRUE(CFDictionary(std::shared_ptr<CFDictionary>{}).IsNULL());
    EXPECT_TRUE(CFMutableDictionary(std::shared_ptr<CFDictionary>{}).IsNULL());
}

TEST(CFMutableDictionary, SetsRemovesAndClears) {
    CFMutableDictionary dictionary;
    // The default-made dictionary is mutable from the start.
    EXPECT_TRUE(_CFIsMutable(dictionary.Reference()));
    dictionary.SetValue(Text("k"), Number(1));
    dictionary.SetValue(Text("k"), Number(2));
    dictionary.SetValue(Text("k"), nullptr);  // leaves the entry as it was
    // A nil key is ignored too, so one entry remains with the value 2.
    dictionary.SetValue(nullptr, Number(3));
    EXPECT_EQ(dictionary.Count(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<CFNumber>(dictionary.Value(Text("k")))->IntegerValue(), 2);
    // Removing an absent key changes nothing.
    dictionary.Remove(Text("absent"));
    EXPECT_EQ(dictionary.Count(), 1);
    dictionary.Remove(Text("k"));
    EXPECT_EQ(dictionary.Count(), 0);
    dictionary.SetValue(Text("a"), Number(1));
    dictionary.Clear();
    EXPECT_EQ(dictionary.Count(), 0);
}

TEST(CFMutableDictionary, MadeFromListsOrCopiesIsMutableAndIndependent) {
    const auto source = std::make_shared<CFDictionary>(CFTypeList{Text("a")}, CFTypeList{Number(1)});
    // The mutable copy is separate: adding to it leaves the source at one entry.
    CFMutableDictionary copy(source);
    copy.SetValue(Text("b"), Number(2));
    EXPECT_EQ(source->Count(), 1);
    EXPECT_EQ(copy.Count(), 2);
    // An immutable wrapper copied from a mutable dictionary holds an immutable object.
    CFDictionary immutableCopy(std::static_pointer_cast<CFDictionary>(std::make_shared<CFMutableDictionary>(source)));
    EXPECT_FALSE(_CFIsMutable(immutableCopy.Reference()));
    // Built straight from lists, a mutable dictionary accepts new keys.
    CFMutableDictionary fromLists(CFTypeList{Text("a")}, CFTypeList{Number(1)});
    fromLists.SetValue(Text("b"), Number(2));
    EXPECT_EQ(fromLists.Count(), 2);
}
