#include "libs/smkernel/KernelRegistration.h"

namespace smkernel {

bool RegisterKernelAlgorithms() { return true; }

void UnregisterKernelAlgorithms() {}

}  // namespace smkernel
