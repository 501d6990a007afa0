#include "ZODKit/Src/ZODHandleRegistry.h"

#include <algorithm>
#include <vector>

#include "ZODKit/Src/ZODHandle.h"

namespace {

// The live handles in creation order. The list is short (one handle per page
// field), so a linear search is the right lookup.
std::vector<ZODHandle*>& vtrZODHandleSet() {
  static std::vector<ZODHandle*> handles;
  return handles;
}

}  // namespace

ZODHandle* FindZODHandle(const void* handle) {
  if (handle == nullptr) return nullptr;
  auto& handles = vtrZODHandleSet();
  const auto it = std::find(handles.begin(), handles.end(), handle);
  return it == handles.end() ? nullptr : *it;
}

bool IsKnownZODHandle(const void* handle) { return FindZODHandle(handle) != nullptr; }

void AddZODHandle(ZODHandle* handle) {
  if (handle != nullptr && !IsKnownZODHandle(handle)) vtrZODHandleSet().push_back(handle);
}

void RemoveZODHandle(const void* handle) {
  auto& handles = vtrZODHandleSet();
  const auto it = std::find(handles.begin(), handles.end(), handle);
  if (it == handles.end()) return;
  ZODHandle* const doomed = *it;
  handles.erase(it);
  delete doomed;  // the destructor wipes the handle's secrets
}

size_t GetZODHandleCounter() { return vtrZODHandleSet().size(); }
