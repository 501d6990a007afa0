// Registration of the kernel's own algorithms with the crypto library.
//
// Start calls RegisterKernelAlgorithms once the stock "default" provider (and
// "legacy", when its module can be loaded) is loaded, and stop calls
// UnregisterKernelAlgorithms before it unloads "legacy". It adds, loads and prefers our built-in provider
// "smx".
#ifndef SMKERNEL_KERNEL_REGISTRATION_H_
#define SMKERNEL_KERNEL_REGISTRATION_H_

namespace smkernel {

// Registers the kernel's algorithms in the library's default context. On
// failure it returns false after undoing its own work, so start can fail
// cleanly.
[[nodiscard]] bool RegisterKernelAlgorithms();

// Undoes RegisterKernelAlgorithms. Harmless when nothing is registered.
void UnregisterKernelAlgorithms();

}  // namespace smkernel

#endif  // SMKERNEL_KERNEL_REGISTRATION_H_
