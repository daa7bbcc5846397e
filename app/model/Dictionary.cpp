/*
 * Implements the lenient readings of Value and the bounds-checked access to Dictionary and
 * Collection entries. Lookup, HasKey and SetValue all walk the entries in order and compare keys
 * as exact text. Because SetValue replaces a match in place, each key is held at most once.
 * Dictionary indices count from 0 and Collection positions from 1; both throw OutOfBoundsException
 * outside their range.
 */
#include "Dictionary.h"

#include <Errors.h>

#include <algorithm>
#include <cmath>

namespace model {

int32_t Low32Bits(double number) {
    const double whole = std::trunc(number);
    // From 2^63 upward the whole part does not fit an int64, and converting it would be undefined.
    // For example, 4294967297.7 truncates to 4294967297 and keeps its low 32 bits, 1.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9223372036854775808.0) return 0;
    // Conversions to unsigned and then signed widths wrap: defined for every value.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(whole)));
}

bool Value::ToBoolean(bool fallback) const {
    const bool *value = Get<bool>();
    return value ? *value : fallback;
}

double Value::ToDouble(double fallback) const {
    switch (Type()) {
    case Kind::Int32: return *Get<int32_t>();
    case Kind::Int64: return static_cast<double>(*Get<int64_t>());
    case Kind::Single: return *Get<float>();
    case Kind::Double: return *Get<double>();
    default: return fallback;
    }
}

int32_t Value::ToInt32(int32_t fallback) const {
    switch (Type()) {
    case Kind::Int32: return *Get<int32_t>();
    // Only the low 32 bits are kept, so 0x100000005 reads as 5.
    case Kind::Int64: return static_cast<int32_t>(static_cast<uint32_t>(*Get<int64_t>()));
    case Kind::Single:
    case Kind::Double: return Low32Bits(ToDouble());
    default: return fallback;
    }
}

QString Value::ToText(const QString &fallback) const {
    const QString *value = Get<QString>();
    return value ? *value : fallback;
}

const QString &Dictionary::Key(int32_t index) const {
    if (index < 0 || index >= Count()) throw framework::OutOfBoundsException();
    return myEntries[static_cast<size_t>(index)].first;
}

const Value &Dictionary::ValueAt(int32_t index) const {
    if (index < 0 || index >= Count()) throw framework::OutOfBoundsException();
    return myEntries[static_cast<size_t>(index)].second;
}

bool Dictionary::HasKey(const QString &key) const {
    return std::any_of(myEntries.begin(), myEntries.end(), [&](const auto &entry) { return entry.first == key; });
}

// Answers a copy of the value, since the fallback may be a temporary.
Value Dictionary::Lookup(const QString &key, const Value &fallback) const {
    for (const auto &[k, value] : myEntries)
        if (k == key) return value;
    return fallback;
}

void Dictionary::SetValue(const QString &key, Value value) {
    for (auto &[k, old] : myEntries) {
        if (k == key) {
            old = std::move(value);
            return;
        }
    }
    if (myEntries.empty()) myEntries.reserve(8);  // an item record's keys, without growing
    myEntries.emplace_back(key, std::move(value));
}

const Value &Collection::Item(int32_t position) const {
    // Position 1 maps to the vector's index 0.
    if (position < 1 || position > Count()) throw framework::OutOfBoundsException();
    return myItems[static_cast<size_t>(position - 1)];
}

}  // namespace model
