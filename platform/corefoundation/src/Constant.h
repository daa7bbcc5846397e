// Storage for the library's constant objects (booleans, null, special numbers, CFSTR
// strings): built once, never destroyed, so they stay valid for threads still running at exit.
#pragma once

#include <utility>

namespace cf {

template <class T> union Constant {
    T object;
    template <class... Args> explicit Constant(Args &&...args) : object(std::forward<Args>(args)...) {
        object.MakeImmortal();
    }
    ~Constant() {}
};

}  // namespace cf
