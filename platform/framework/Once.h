// A value made on first use, at most once, and seen complete by every thread. It is marked as
// made before it is made: when the maker raises, its first caller gets the error and every
// later caller the empty value; the maker never runs again.
#pragma once

#include <exception>
#include <mutex>

namespace framework {

template <class T> class Once {
public:
    template <class Make> T Get(Make &&make) {
        std::exception_ptr error;
        std::call_once(myMade, [&] {
            try {
                myValue = make();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error) std::rethrow_exception(error);
        return myValue;
    }

private:
    std::once_flag myMade;
    T myValue{};
};

}  // namespace framework
