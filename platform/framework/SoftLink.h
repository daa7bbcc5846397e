// Functions bound by name at every call. A library is opened once; every call asks it for the
// function afresh, so a function that is missing raises FunctionNotFoundException in the
// operation that needed it, naming the function and the library as the program knows them.
#pragma once

#include <mutex>
#include <string>

namespace framework {

class SoftLibrary {
public:
    // name: what the program calls the library ("Carbon.framework"); file: what dlopen loads.
    SoftLibrary(std::string name, std::string file);
    SoftLibrary(const SoftLibrary &) = delete;
    SoftLibrary &operator=(const SoftLibrary &) = delete;

    const std::string &Name() const { return myName; }
    // The function's address; FunctionNotFoundException when the library or the function is missing.
    void *Symbol(const char *function) const;
    template <class F> F *Function(const char *function) const {
        return reinterpret_cast<F *>(Symbol(function));
    }

private:
    void *Handle() const;

    std::string myName;
    std::string myFile;
    mutable std::once_flag myOpened;
    mutable void *myHandle = nullptr;
};

// "Carbon.framework": the Core Foundation library of the bundle.
const SoftLibrary &Carbon();
// "System.framework": the C library.
const SoftLibrary &System();

// While one lives, looking that function up in that library fails as if it were missing:
// how tests reach the function-not-found paths.
class HiddenFunction {
public:
    HiddenFunction(std::string library, std::string function);
    ~HiddenFunction();
    HiddenFunction(const HiddenFunction &) = delete;
    HiddenFunction &operator=(const HiddenFunction &) = delete;

private:
    std::string myLibrary;
    std::string myFunction;
};

}  // namespace framework

// The C function of that name looked up in the library now, typed by its declaration:
// TM_SOFT(framework::Carbon(), CFRetain)(ref).
#define TM_SOFT(library, function) ((library).Function<decltype(::function)>(#function))
