/*
 * Value returns the held alternative only when its type is exactly T.
 */
#include "Variant.h"

#include "Errors.h"

namespace framework {

template <class T> T Variant::Value() const {
    if (const T *value = std::get_if<T>(&myValue)) return *value;
    throw TypeMismatchException();
}

// Only these six types are instantiated here, so Value with any other T fails to link.
template bool Variant::Value<bool>() const;
template int32_t Variant::Value<int32_t>() const;
template int64_t Variant::Value<int64_t>() const;
template float Variant::Value<float>() const;
template double Variant::Value<double>() const;
template QString Variant::Value<QString>() const;

}  // namespace framework
