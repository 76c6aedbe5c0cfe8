// Dropping and taking back the permission overrides in the effective set; they
// stay permitted, which is what lets them come back.
#include "support/root_overrides.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {
namespace {

constexpr int kRootOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

bool setRootOverrides(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (int capability : kRootOverrides) {
        const auto bit = 1u << (capability % 32);
        if (on)
            data[capability / 32].effective |= bit & data[capability / 32].permitted;
        else
            data[capability / 32].effective &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutRootOverrides::WithoutRootOverrides() : ok_(::geteuid() == 0 && setRootOverrides(false)) {}

WithoutRootOverrides::~WithoutRootOverrides() {
    if (ok_) setRootOverrides(true);
}

}  // namespace test_support
