#pragma once
// Shared libraries loaded by absolute path. The tools libraries stay mapped once loaded (their unit
// initialisation runs once per process and every export resets their state); import plug-ins are
// unloaded again when freed.

#include <string>

class TDynamicLibrary {
 public:
  enum TMode { Resident, Unloadable };
  TDynamicLibrary() = default;
  ~TDynamicLibrary() { Free(); }
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // Loads path (which must be absolute: nothing is searched for) with every symbol resolved now and
  // kept local. False and Error() when it cannot be loaded.
  bool Load(const std::string& path, TMode mode);
  bool Loaded() const { return handle_ != nullptr; }
  // The address of an exported name, or nullptr.
  void* Symbol(const char* name) const;
  void Free();
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};
