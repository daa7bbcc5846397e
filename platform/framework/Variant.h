// A value that carries its kind: what the framework hands between code that does not know
// in advance whether it holds a number, a text or nothing.
#pragma once

#include <QString>

#include <cstdint>
#include <variant>

namespace framework {

class Variant {
public:
    enum class Kind { Nil, Boolean, Int32, Int64, Single, Double, Text };

    Variant() = default;  // nil
    Variant(bool value) : myValue(value) {}
    Variant(int32_t value) : myValue(value) {}
    Variant(int64_t value) : myValue(value) {}
    Variant(float value) : myValue(value) {}
    Variant(double value) : myValue(value) {}
    Variant(const QString &value) : myValue(value) {}
    Variant(const char *value) : myValue(QString::fromUtf8(value)) {}  // else it would become a Boolean

    Kind Type() const { return static_cast<Kind>(myValue.index()); }
    bool IsNil() const { return Type() == Kind::Nil; }
    // The value as T, which must be the kind held; TypeMismatchException otherwise.
    template <class T> T Value() const;

    bool operator==(const Variant &other) const = default;

private:
    // In the order of Kind.
    std::variant<std::monostate, bool, int32_t, int64_t, float, double, QString> myValue;
};

}  // namespace framework
