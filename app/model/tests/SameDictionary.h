// Whether two dictionaries read from documents hold the same: the same keys in the same order,
// values of the same kinds, numbers bit for bit, containers entry by entry.
#pragma once

#include "model/Dictionary.h"

#include <cmath>
#include <cstring>

namespace testsupport {

// Declared ahead because SameDictionary and SameCollection call it, and it calls them for nested
// containers.
bool SameValue(const model::Value &a, const model::Value &b);

inline bool SameDictionary(const model::Dictionary &a, const model::Dictionary &b) {
    if (a.Count() != b.Count()) return false;
    // Compares key and value at each position, so the same pairs in a different order count as
    // different.
    for (int32_t i = 0; i < a.Count(); ++i)
        if (a.Key(i) != b.Key(i) || !SameValue(a.ValueAt(i), b.ValueAt(i))) return false;
    return true;
}

inline bool SameCollection(const model::Collection &a, const model::Collection &b) {
    if (a.Count() != b.Count()) return false;
    // Collection items are numbered from 1 to Count inclusive, while dictionary positions run from
    // 0.
    for (int32_t i = 1; i <= a.Count(); ++i)
        if (!SameValue(a.Item(i), b.Item(i))) return false;
    return true;
}

// Compares bits, so 0.0 and -0.0 differ; any two NaNs count as equal whatever their bits. Floats
// are widened to double first, which keeps their sign and value.
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

inline bool SameValue(const model::Value &a, const model::Value &b) {
    using Kind = model::Value::Kind;
    // Different kinds are never equal, so an Int32 of 1 and an Int64 of 1 differ.
    if (a.Type() != b.Type()) return false;
    switch (a.Type()) {
    case Kind::Absent: return true;
    case Kind::Int32: return *a.Get<int32_t>() == *b.Get<int32_t>();
    case Kind::Int64: return *a.Get<int64_t>() == *b.Get<int64_t>();
    case Kind::Single: return SameBits(*a.Get<float>(), *b.Get<float>());
    case Kind::Double: return SameBits(*a.Get<double>(), *b.Get<double>());
    case Kind::Date:
        // Dates match only when both the seconds and the GMT offset match bit for bit, so the same
        // instant in another zone counts as different.
        return SameBits(a.Get<framework::Date>()->TotalSeconds(), b.Get<framework::Date>()->TotalSeconds()) &&
               SameBits(a.Get<framework::Date>()->GMTOffset(), b.Get<framework::Date>()->GMTOffset());
    case Kind::Text: return *a.Get<QString>() == *b.Get<QString>();
    case Kind::Dictionary: return SameDictionary(**a.Get<std::shared_ptr<model::Dictionary>>(), **b.Get<std::shared_ptr<model::Dictionary>>());
    case Kind::Collection: return SameCollection(**a.Get<std::shared_ptr<model::Collection>>(), **b.Get<std::shared_ptr<model::Collection>>());
    case Kind::Bytes: return *a.Get<QByteArray>() == *b.Get<QByteArray>();
    case Kind::FileItem: {
        const auto &x = *a.Get<std::shared_ptr<framework::FileItem>>();
        const auto &y = *b.Get<std::shared_ptr<framework::FileItem>>();
        // Two FileItems compare by their SaveInfo; when either is null, they are equal only if
        // both are null.
        return x && y ? x->SaveInfo() == y->SaveInfo() : x == y;
    }
    case Kind::Boolean: return *a.Get<bool>() == *b.Get<bool>();
    case Kind::Color: return *a.Get<model::Color>() == *b.Get<model::Color>();
    }
    // Reached only for a kind not listed above.
    return false;
}

}  // namespace testsupport
