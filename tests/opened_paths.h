// The paths this test program has opened with open(2), in order. The
// definition of open beside it takes the place of the C library's for the
// whole program, the platform layer's own calls included, so a test sees
// which device a call tried even when that device does not exist here.
#pragma once

#include <string>
#include <vector>

namespace opened {

std::vector<std::string>& paths();

}  // namespace opened
