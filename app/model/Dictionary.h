// The values that the main application keeps in dictionaries and collections, and those two
// containers. A value carries its kind; dictionaries and collections are shared by reference,
// so one container may sit under several keys, or inside itself.
#pragma once

#include <Date.h>
#include <FileItem.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace model {

class Dictionary;
class Collection;

// A colour: red in the high byte, blue in the low byte.
struct Color {
    uint32_t rgb = 0;
    bool operator==(const Color &) const = default;
};

class Value {
public:
    // In the order of the alternatives held.
    enum class Kind { Absent, Int32, Int64, Single, Double, Date, Text, Dictionary, Collection, Bytes, FileItem, Boolean, Color };

    Value() = default;  // absent
    Value(int32_t value) : myValue(value) {}
    Value(int64_t value) : myValue(value) {}
    Value(float value) : myValue(value) {}
    Value(double value) : myValue(value) {}
    Value(const framework::Date &value) : myValue(value) {}
    Value(const QString &value) : myValue(value) {}
    Value(const char *value) : myValue(QString::fromUtf8(value)) {}  // else it would become a Boolean
    Value(std::shared_ptr<Dictionary> value) : myValue(std::move(value)) {}
    Value(std::shared_ptr<Collection> value) : myValue(std::move(value)) {}
    Value(const QByteArray &value) : myValue(value) {}
    Value(std::shared_ptr<framework::FileItem> value) : myValue(std::move(value)) {}
    Value(bool value) : myValue(value) {}
    Value(Color value) : myValue(value) {}

    Kind Type() const { return static_cast<Kind>(myValue.index()); }
    bool IsAbsent() const { return Type() == Kind::Absent; }
    // The held value when it is of kind T, else null.
    template <class T> const T *Get() const { return std::get_if<T>(&myValue); }

    // Lenient readings: the value when its kind fits, else the fallback. Numbers of every
    // width read as doubles; a double reads as a 32-bit integer by its whole part, kept in
    // its low 32 bits.
    bool ToBoolean(bool fallback = false) const;
    double ToDouble(double fallback = 0) const;
    int32_t ToInt32(int32_t fallback = 0) const;
    QString ToText(const QString &fallback = {}) const;

private:
    std::variant<std::monostate, int32_t, int64_t, float, double, framework::Date, QString, std::shared_ptr<Dictionary>,
                 std::shared_ptr<Collection>, QByteArray, std::shared_ptr<framework::FileItem>, bool, Color>
        myValue;
};

// The low 32 bits of the number's whole part; 0 when it has none (not finite, beyond 64 bits).
int32_t Low32Bits(double number);

// Keys are texts; entries stay in the order they were first set.
class Dictionary {
public:
    int32_t Count() const { return static_cast<int32_t>(myEntries.size()); }
    // The entry at the index (from 0); OutOfBoundsException outside.
    const QString &Key(int32_t index) const;
    const Value &ValueAt(int32_t index) const;
    bool HasKey(const QString &key) const;
    // The value under the key, or the fallback when there is no such key.
    Value Lookup(const QString &key, const Value &fallback = {}) const;
    // Replaces the value under the key, or adds the entry at the end.
    void SetValue(const QString &key, Value value);

private:
    std::vector<std::pair<QString, Value>> myEntries;
};

// Values in order; positions count from 1.
class Collection {
public:
    int32_t Count() const { return static_cast<int32_t>(myItems.size()); }
    const Value &Item(int32_t position) const;  // OutOfBoundsException outside
    void Add(Value value) { myItems.push_back(std::move(value)); }

private:
    std::vector<Value> myItems;
};

}  // namespace model
