#include "libs/smkernel/KernelRegistration.h"

#include "crypto/sm/provider/provider.h"

namespace smkernel {

// Our provider "smx" is loaded once per process and preferred for the names
// it shares with the stock providers (SM3, SM4-CBC). It stays loaded after
// stop: the algorithm objects fetched from it live as long as the process.
bool RegisterKernelAlgorithms() { return smx::PreferProvider(); }

void UnregisterKernelAlgorithms() {}

}  // namespace smkernel
