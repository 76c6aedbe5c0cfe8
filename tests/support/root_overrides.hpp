// Root as a desktop user meets the file system: for as long as the object
// lives, the calling thread (and every thread or child it starts meanwhile,
// until a child runs a new program) loses the capabilities that let root
// ignore permission bits, so a file the bits forbid fails with EACCES.
#pragma once

namespace test_support {

class WithoutRootOverrides {
public:
    WithoutRootOverrides();
    ~WithoutRootOverrides();
    WithoutRootOverrides(const WithoutRootOverrides&) = delete;
    WithoutRootOverrides& operator=(const WithoutRootOverrides&) = delete;
    // False when the capabilities could not be dropped (not root, say).
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

}  // namespace test_support
