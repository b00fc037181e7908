/*
 * Wraps one dlopen handle; Load frees the one held before, even if the new load then fails.
 */
#include "platform/core/DynamicLibrary.h"

#include <dlfcn.h>

bool TDynamicLibrary::Load(const std::string& path, TMode mode) {
  Free();
  if (path.empty() || path[0] != '/') {
    error_ = "not an absolute path: " + path;
    return false;
  }
  int flags = RTLD_NOW | RTLD_LOCAL;
  // Makes a later dlclose leave the library mapped, with its static data as it is.
  if (mode == Resident) flags |= RTLD_NODELETE;
  handle_ = dlopen(path.c_str(), flags);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
    return false;
  }
  error_.clear();
  return true;
}

void* TDynamicLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

void TDynamicLibrary::Free() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}
