// The framework's error kinds. Every error of the main application is one of these, so a
// caller can catch the kind it expects and let the rest reach the application object.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace framework {

// The generic run-time error; the others are kinds of it.
class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const std::string &message = {}) : std::runtime_error(message) {}
};

// A function bound by name was not found in its library.
class FunctionNotFoundException : public RuntimeException {
public:
    FunctionNotFoundException(std::string function, std::string library);
    const std::string &Function() const { return myFunction; }
    const std::string &Library() const { return myLibrary; }

private:
    std::string myFunction;
    std::string myLibrary;
};

// An operation was asked of, or handed, an object that is not there.
class NilObjectException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// A value of the wrong kind.
class TypeMismatchException : public RuntimeException {};

// An index or range outside what a collection holds.
class OutOfBoundsException : public RuntimeException {};

// The object itself; NilObjectException when there is none.
template <class T> T &NotNil(const std::shared_ptr<T> &object) {
    if (!object) throw NilObjectException();
    return *object;
}

}  // namespace framework
