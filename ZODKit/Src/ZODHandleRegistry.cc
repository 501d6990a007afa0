#include "ZODKit/Src/ZODHandleRegistry.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <utility>

#include "ZODKit/Src/ZODHandle.h"

namespace zodkit {

// One listed handle. `released` is set, under `mutex`, when the handle is
// unlisted: a call that looked the entry up before and waited for the mutex
// then finds it gone.
struct RegistryEntry {
  std::mutex mutex;
  std::unique_ptr<ZODHandle> handle;
  bool released = false;
};

namespace {

static_assert(sizeof(uintptr_t) == sizeof(uint64_t), "handle values are 64-bit");

// The 64-bit finaliser of SplitMix64 (Steele, Lea and Flood, OOPSLA 2014):
// every step is invertible, so distinct serial numbers give distinct values,
// and the values do not show how many handles came before.
uint64_t Mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

class Registry {
 public:
  Registry() {
    std::random_device device;
    next_serial_ = (static_cast<uint64_t>(device()) << 32) | device();
  }

  void* Add(std::unique_ptr<ZODHandle> handle, size_t* num_live) {
    auto entry = std::make_shared<RegistryEntry>();
    entry->handle = std::move(handle);
    const std::lock_guard<std::mutex> lock(mutex_);
    // A serial number is used once; 2^64 of them outlast any process. Zero
    // (NULL) and, vanishingly unlikely, a value still listed are skipped.
    uint64_t value = 0;
    do {
      value = Mix(next_serial_++);
    } while (value == 0 || entries_.count(value) != 0);
    entries_.emplace(value, std::move(entry));
    *num_live = entries_.size();
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  }

  std::shared_ptr<RegistryEntry> Lookup(const void* handle) const {
    if (handle == nullptr) return nullptr;
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(reinterpret_cast<uintptr_t>(handle));
    return it == entries_.end() ? nullptr : it->second;
  }

  size_t Erase(const void* handle) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(reinterpret_cast<uintptr_t>(handle));
    return entries_.size();
  }

  size_t Size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  uint64_t next_serial_ = 0;
  std::unordered_map<uintptr_t, std::shared_ptr<RegistryEntry>> entries_;
};

// Never destroyed: handles a page leaves open at exit are not torn down
// after the crypto library's own exit handler has run.
Registry& TheRegistry() {
  static Registry* const registry = new Registry();
  return *registry;
}

// A lease on a looked-up entry whose lock is held, or an empty one when the
// entry was released while this call waited.
ZODHandleLease LeaseLocked(std::shared_ptr<RegistryEntry> entry, std::unique_lock<std::mutex> lock) {
  if (entry == nullptr) return {};
  if (entry->released) {
    lock.unlock();  // before `entry`, maybe the last owner, goes
    return {};
  }
  ZODHandle* const handle = entry->handle.get();
  return ZODHandleLease(std::move(entry), std::move(lock), handle);
}

}  // namespace

ZODHandleLease::ZODHandleLease(std::shared_ptr<RegistryEntry> entry, std::unique_lock<std::mutex> lock,
                               ZODHandle* handle)
    : entry_(std::move(entry)), lock_(std::move(lock)), handle_(handle) {}

void* AddZODHandle(std::unique_ptr<ZODHandle> handle, size_t* num_live) {
  return TheRegistry().Add(std::move(handle), num_live);
}

ZODHandleLease FindZODHandle(const void* handle) {
  std::shared_ptr<RegistryEntry> entry = TheRegistry().Lookup(handle);
  if (entry == nullptr) return {};
  std::unique_lock<std::mutex> lock(entry->mutex);
  return LeaseLocked(std::move(entry), std::move(lock));
}

ZODHandlePairLease FindZODHandlePair(const void* src, const void* dst) {
  std::shared_ptr<RegistryEntry> src_entry = TheRegistry().Lookup(src);
  std::shared_ptr<RegistryEntry> dst_entry = TheRegistry().Lookup(dst);
  if (src_entry != nullptr && src_entry == dst_entry) {
    std::unique_lock<std::mutex> lock(src_entry->mutex);
    ZODHandlePairLease pair{LeaseLocked(std::move(src_entry), std::move(lock)), {}};
    pair.src = pair.dst = pair.first.get();
    return pair;
  }
  std::unique_lock<std::mutex> src_lock;
  std::unique_lock<std::mutex> dst_lock;
  if (src_entry != nullptr) src_lock = std::unique_lock<std::mutex>(src_entry->mutex, std::defer_lock);
  if (dst_entry != nullptr) dst_lock = std::unique_lock<std::mutex>(dst_entry->mutex, std::defer_lock);
  if (src_lock.mutex() != nullptr && dst_lock.mutex() != nullptr) {
    std::lock(src_lock, dst_lock);  // deadlock-free whatever the order of the two
  } else if (src_lock.mutex() != nullptr) {
    src_lock.lock();
  } else if (dst_lock.mutex() != nullptr) {
    dst_lock.lock();
  }
  ZODHandlePairLease pair{LeaseLocked(std::move(src_entry), std::move(src_lock)),
                          LeaseLocked(std::move(dst_entry), std::move(dst_lock))};
  pair.src = pair.first.get();
  pair.dst = pair.second.get();
  return pair;
}

bool RemoveZODHandle(const void* handle, size_t* num_left) {
  ZODHandleLease lease = FindZODHandle(handle);
  if (!lease) {
    *num_left = GetZODHandleCounter();
    return false;
  }
  lease.entry_->released = true;
  *num_left = TheRegistry().Erase(handle);
  return true;  // the lease ends here; the last holder destroys the handle
}

}  // namespace zodkit

size_t GetZODHandleCounter() { return zodkit::TheRegistry().Size(); }
