// The registry of live secure input handles.
//
// Every handle the flat interface makes is listed here until it is released,
// under an opaque value that is never handed out twice in the process: a
// released value stays invalid even after another handle has been made, and a
// value that was never handed out matches nothing. Lookups are by hash, in
// constant time. The registry may be used from any number of threads; calls
// on one handle run one at a time.
#ifndef ZODKIT_SRC_ZOD_HANDLE_REGISTRY_H_
#define ZODKIT_SRC_ZOD_HANDLE_REGISTRY_H_

#include <cstddef>
#include <memory>
#include <mutex>

class ZODHandle;

namespace zodkit {

struct RegistryEntry;

// A listed handle held for one call: it stays alive and no other call on it
// runs until the lease ends. Empty when the value named no live handle.
class ZODHandleLease {
 public:
  ZODHandleLease() = default;
  ZODHandleLease(std::shared_ptr<RegistryEntry> entry, std::unique_lock<std::mutex> lock, ZODHandle* handle);
  ZODHandleLease(ZODHandleLease&&) noexcept = default;
  // Not assignable: the lock must end before its entry does, which the
  // member order guarantees only on destruction.
  ZODHandleLease& operator=(ZODHandleLease&&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  ZODHandle* get() const { return handle_; }
  ZODHandle& operator*() const { return *handle_; }
  ZODHandle* operator->() const { return handle_; }

 private:
  friend bool RemoveZODHandle(const void* handle, size_t* num_left);

  std::shared_ptr<RegistryEntry> entry_;  // keeps the handle alive
  std::unique_lock<std::mutex> lock_;     // released first
  ZODHandle* handle_ = nullptr;
};

// Two handles held for one call. When both values name the same handle it is
// held once and `src` and `dst` point to it; a value that names no live
// handle leaves its pointer NULL.
struct ZODHandlePairLease {
  ZODHandleLease first;
  ZODHandleLease second;
  ZODHandle* src = nullptr;
  ZODHandle* dst = nullptr;
};

// Lists `handle` and returns its new opaque value (never NULL, never a value
// handed out before); *num_live receives the number of live handles with it.
void* AddZODHandle(std::unique_ptr<ZODHandle> handle, size_t* num_live);

// Leases the live handle behind `handle`; an empty lease for NULL, a released
// or an unknown value. Waits while another call holds the same handle.
ZODHandleLease FindZODHandle(const void* handle);

// Leases the handles behind two values at once, without deadlock against any
// other pair of calls.
ZODHandlePairLease FindZODHandlePair(const void* src, const void* dst);

// Unlists the handle, after a call in progress on it has ended; the handle is
// destroyed (its secrets wiped) once no call holds it any more. Returns false
// for an unknown value; *num_left receives the number of live handles left.
bool RemoveZODHandle(const void* handle, size_t* num_left);

}  // namespace zodkit

// The number of live handles.
size_t GetZODHandleCounter();

#endif  // ZODKIT_SRC_ZOD_HANDLE_REGISTRY_H_
