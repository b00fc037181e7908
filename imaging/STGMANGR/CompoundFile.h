#pragma once
// A read-only reader of compound files (structured storage): header, DIFAT, FAT, mini FAT and the
// directory, with 512- and 4096-byte sectors. The file is opened for reading only and shared, and it
// stays open while the reader lives. Every chain and the directory tree are bounded and checked for
// cycles, so a damaged file gives an error, never a hang.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Pascal.h"

using HRESULT = Integer;
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);

// The class library's error for a failed storage call, with the call's result code.
class EOleSysError : public EOSError {
 public:
  explicit EOleSysError(HRESULT code);
  HRESULT ErrorCode() const { return code_; }

 private:
  HRESULT code_;
};

enum TCompoundEntryType : Byte { cetEmpty = 0, cetStorage = 1, cetStream = 2, cetRoot = 5 };

struct TCompoundEntry {
  std::string Name;  // UTF-8
  TCompoundEntryType Type = cetEmpty;
  Cardinal Left = 0, Right = 0, Child = 0;
  Cardinal Start = 0;
  UInt64 Size = 0;
};

class TCompoundFile {
 public:
  // Raises EOleSysError: STG_E_FILENOTFOUND for a missing file, STG_E_INVALIDHEADER for a file that is not
  // a compound file, STG_E_DOCFILECORRUPT for damaged tables, STG_E_ACCESSDENIED when it cannot be read.
  static std::shared_ptr<TCompoundFile> Open(const std::string& path);
  ~TCompoundFile();
  TCompoundFile(const TCompoundFile&) = delete;
  TCompoundFile& operator=(const TCompoundFile&) = delete;

  static constexpr Cardinal kRootId = 0;
  const TCompoundEntry& Entry(Cardinal id) const { return entries_[id]; }
  // The storages and streams directly inside a storage, in the directory tree's order. Each entry can be
  // listed under one storage only; a second claim, a cycle or an id out of range is STG_E_DOCFILECORRUPT.
  std::vector<Cardinal> Children(Cardinal storageId);
  // The size of a stream once its chain is known to hold it inside the file (else STG_E_DOCFILECORRUPT).
  UInt64 StreamSize(Cardinal id);
  // Reads up to count bytes of a stream from pos; returns what it read.
  Int64 ReadStream(Cardinal id, UInt64 pos, void* buffer, Int64 count);
  Int64 SectorSize() const { return Int64{1} << shift_; }

 private:
  TCompoundFile() = default;
  void Load(const std::string& path);
  void ReadAt(UInt64 offset, void* buffer, size_t count) const;
  void ReadSector(Cardinal sector, void* buffer, Byte fill) const;
  UInt64 SectorOffset(Cardinal sector) const { return (UInt64{sector} + 1) << shift_; }
  std::vector<Cardinal> Chain(Cardinal start, const std::vector<Cardinal>& table) const;
  const std::vector<Cardinal>& StreamChain(Cardinal id);

  int fd_ = -1;
  UInt64 fileSize_ = 0;
  int shift_ = 9, miniShift_ = 6;
  UInt64 miniCutoff_ = 4096;
  std::vector<Cardinal> fat_, miniFat_, miniStream_;
  std::vector<TCompoundEntry> entries_;
  std::vector<bool> claimed_;
  std::vector<std::vector<Cardinal>> chains_;  // per entry, filled on first read
  std::vector<bool> chainsRead_;
};
