// The registry of live secure input handles.
//
// Every handle the flat interface makes is listed here until it is released;
// a handle that is not listed is refused by every flat function. The list is
// process-wide and used from one thread at a time (the front end's message
// thread).
#ifndef ZODKIT_SRC_ZOD_HANDLE_REGISTRY_H_
#define ZODKIT_SRC_ZOD_HANDLE_REGISTRY_H_

#include <cstddef>

class ZODHandle;

// Whether `handle` is a live handle of the registry.
bool IsKnownZODHandle(const void* handle);

// Lists `handle` (owned by the registry from then on) unless it is listed.
void AddZODHandle(ZODHandle* handle);

// Destroys the handle and removes it from the list; nothing for an unknown one.
void RemoveZODHandle(const void* handle);

// The number of live handles.
size_t GetZODHandleCounter();

// The live handle behind `handle`, or NULL when it is not listed.
ZODHandle* FindZODHandle(const void* handle);

#endif  // ZODKIT_SRC_ZOD_HANDLE_REGISTRY_H_
