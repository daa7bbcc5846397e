/*
 * Builds the function-not-found error, whose message names both the function and its library.
 */
#include "Errors.h"

namespace framework {

FunctionNotFoundException::FunctionNotFoundException(std::string function, std::string library)
    : RuntimeException("Could not find function " + function + " in library " + library),
      myFunction(std::move(function)),
      myLibrary(std::move(library)) {}

}  // namespace framework
