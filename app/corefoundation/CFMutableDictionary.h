// A Core Foundation dictionary that changes in place. Its changes never raise on a nil key or
// value or on a wrapper of nothing: they do nothing.
#pragma once

#include "CFDictionary.h"

namespace CoreFoundation {

class CFMutableDictionary : public CFDictionary {
public:
    using CFDictionary::CFDictionary;
    CFMutableDictionary();  // empty, without a size limit
    // A mutable copy; a nil source gives a wrapper of nothing.
    explicit CFMutableDictionary(const std::shared_ptr<CFDictionary> &source);
    CFMutableDictionary(const CFTypeList &keys, const CFTypeList &values);

    void Clear();
    void Remove(const std::shared_ptr<CFType> &key);  // an absent key is no error
    void SetValue(const std::shared_ptr<CFType> &key, const std::shared_ptr<CFType> &value);
};

}  // namespace CoreFoundation
