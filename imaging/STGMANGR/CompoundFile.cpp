/*
 * Opens an OLE compound document read-only and serves its directory entries and stream contents.
 * Load checks the header and then builds the sector table (FAT), the directory, the mini FAT and
 * the chain of the mini stream, in that order, because each is found through the ones before.
 * Afterwards Children lists a storage, while StreamSize and ReadStream go through StreamChain,
 * which checks a stream's sector chain on first use and keeps it. Streams shorter than the cutoff
 * from the header live in small sectors inside the mini stream, the rest directly in file sectors.
 * Damaged structures are reported as EOleSysError.
 */
#include "imaging/STGMANGR/CompoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Text.h"

namespace {
constexpr Cardinal kMaxRegSect = 0xFFFFFFFA;
constexpr Cardinal kEndOfChain = 0xFFFFFFFE;
constexpr Cardinal kFreeSect = 0xFFFFFFFF;
constexpr Cardinal kNoStream = 0xFFFFFFFF;
constexpr Byte kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr int kHeaderDifatEntries = 109;
constexpr size_t kEntrySize = 128;

// Eight upper-case hex digits, so STG_E_DOCFILECORRUPT reads "OLE error 80030109".
std::string OleMessage(HRESULT code) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "OLE error %08X", static_cast<unsigned>(code));
  return buf;
}

[[noreturn]] void Corrupt() { throw EOleSysError(STG_E_DOCFILECORRUPT); }

// The name is UTF-16 in the first 64 bytes of the entry, with its length in bytes at offset 64.
// The length is capped because it comes from the file, and a zero character ends the name early.
std::string EntryName(const Byte* e) {
  Word bytes = ReadLe<Word>(e + 64);
  if (bytes > 64) bytes = 64;
  std::u32string name;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char32_t c = ReadLe<Word>(e + i);
    if (c == 0) break;
    // A surrogate pair becomes one character: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in
    // hex. A high surrogate without its partner is kept as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
      const char32_t low = ReadLe<Word>(e + i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    name.push_back(c);
  }
  return Utf32ToUtf8(name);
}
}  // namespace

EOleSysError::EOleSysError(HRESULT code) : EOSError(OleMessage(code)), code_(code) {}

// If Load throws, the shared pointer destroys the object, and the destructor closes the
// descriptor.
std::shared_ptr<TCompoundFile> TCompoundFile::Open(const std::string& path) {
  std::shared_ptr<TCompoundFile> f(new TCompoundFile);
  f->Load(path);
  return f;
}

TCompoundFile::~TCompoundFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TCompoundFile::ReadAt(UInt64 offset, void* buffer, size_t count) const {
  // Subtracting from the file size instead of adding offset and count keeps a huge offset from
  // wrapping around and passing the check.
  if (offset > fileSize_ || count > fileSize_ - offset) Corrupt();
  auto* p = static_cast<Byte*>(buffer);
  while (count > 0) {
    // pread may deliver less than asked, so the loop goes on from where it stopped. It leaves the
    // descriptor's file position alone, so reads do not depend on one another.
    const ssize_t n = ::pread(fd_, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOleSysError(STG_E_READFAULT);
    if (n == 0) Corrupt();  // the file shrank under us
    p += n;
    offset += static_cast<UInt64>(n);
    count -= static_cast<size_t>(n);
  }
}

void TCompoundFile::ReadSector(Cardinal sector, void* buffer, Byte fill) const {
  // Writers may end the file inside its last sector, or leave out FAT sectors that only describe sectors
  // past the end: what lies past the end reads as fill (free FAT entries, empty directory entries).
  const UInt64 at = SectorOffset(sector), size = UInt64{1} << shift_;
  const UInt64 present = at >= fileSize_ ? 0 : std::min(size, fileSize_ - at);
  ReadAt(at, buffer, present);
  std::memset(static_cast<Byte*>(buffer) + present, fill, size - present);
}

// Follows a linked list in which table[s] names the sector after s. With start 4, table[4] = 7 and
// table[7] = end of chain, the result is 4, 7. A start of end-of-chain gives an empty list, and a
// free or reserved mark inside a chain counts as corruption.
std::vector<Cardinal> TCompoundFile::Chain(Cardinal start, const std::vector<Cardinal>& table) const {
  std::vector<Cardinal> chain;
  Cardinal s = start;
  while (s != kEndOfChain) {
    // A chain longer than the table has entries must revisit one: a cycle.
    if (s > kMaxRegSect || s >= table.size() || chain.size() >= table.size()) Corrupt();
    chain.push_back(s);
    s = table[s];
  }
  return chain;
}

void TCompoundFile::Load(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the fstat
  // check below then refuses anything but a regular file.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0)
    throw EOleSysError(errno == ENOENT || errno == ENOTDIR ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) throw EOleSysError(STG_E_ACCESSDENIED);
  fileSize_ = static_cast<UInt64>(st.st_size);

  Byte h[512];
  if (fileSize_ < sizeof h) throw EOleSysError(STG_E_INVALIDHEADER);
  ReadAt(0, h, sizeof h);
  // FFFE at offset 28 is the mark for little-endian byte order.
  if (std::memcmp(h, kSignature, 8) != 0 || ReadLe<Word>(h + 28) != 0xFFFE)
    throw EOleSysError(STG_E_INVALIDHEADER);
  shift_ = ReadLe<Word>(h + 30);
  miniShift_ = ReadLe<Word>(h + 32);
  // Only sectors of 512 or 4096 bytes, with mini sectors of 64 bytes, are accepted. The shifts and
  // divisions below rely on it.
  if ((shift_ != 9 && shift_ != 12) || miniShift_ != 6) throw EOleSysError(STG_E_INVALIDHEADER);
  const Cardinal fatSectors = ReadLe<Cardinal>(h + 44);
  const Cardinal firstDir = ReadLe<Cardinal>(h + 48);
  miniCutoff_ = ReadLe<Cardinal>(h + 56);
  const Cardinal firstMiniFat = ReadLe<Cardinal>(h + 60);
  Cardinal difatNext = ReadLe<Cardinal>(h + 68);
  const Cardinal difatSectors = ReadLe<Cardinal>(h + 72);

  const UInt64 sectorSize = UInt64{1} << shift_;
  // Rounded up generously: a 10000-byte file with 512-byte sectors allows 19 + 1 = 20. Counts
  // above that are refused before they can size the tables.
  const UInt64 sectorsInFile = fileSize_ / sectorSize + 1;
  if (fatSectors > sectorsInFile || difatSectors > sectorsInFile) Corrupt();

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<Cardinal> fatList;
  for (int i = 0; i < kHeaderDifatEntries && fatList.size() < fatSectors; ++i)
    fatList.push_back(ReadLe<Cardinal>(h + 76 + 4 * i));
  // The last slot of a DIFAT sector holds the number of the next one, so a 512-byte sector lists
  // 128 - 1 = 127 FAT sectors.
  const size_t perDifat = sectorSize / 4 - 1;
  std::vector<Byte> sector(sectorSize);
  for (Cardinal n = 0; fatList.size() < fatSectors; ++n) {
    // The declared number of DIFAT sectors also bounds this loop, so a DIFAT chain that runs in a
    // circle ends here.
    if (n >= difatSectors || difatNext > kMaxRegSect) Corrupt();
    ReadSector(difatNext, sector.data(), 0xFF);
    for (size_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i)
      fatList.push_back(ReadLe<Cardinal>(sector.data() + 4 * i));
    difatNext = ReadLe<Cardinal>(sector.data() + 4 * perDifat);
  }
  // Entry i of the FAT must describe sector i, so each FAT sector is read into its place by list
  // position; with 512-byte sectors each one covers 128 entries.
  fat_.resize(fatList.size() * (sectorSize / 4));
  for (size_t i = 0; i < fatList.size(); ++i) {
    if (fatList[i] > kMaxRegSect) Corrupt();
    ReadSector(fatList[i], fat_.data() + i * (sectorSize / 4), 0xFF);
  }

  // The directory.
  const std::vector<Cardinal> dirChain = Chain(firstDir, fat_);
  // Ensures that there are entries before the root is looked up.
  if (dirChain.empty()) Corrupt();
  const size_t perSector = sectorSize / kEntrySize;
  entries_.reserve(dirChain.size() * perSector);
  for (Cardinal s : dirChain) {
    ReadSector(s, sector.data(), 0);
    for (size_t i = 0; i < perSector; ++i) {
      const Byte* e = sector.data() + i * kEntrySize;
      TCompoundEntry entry;
      const Byte type = e[66];
      // Unknown type bytes become empty entries rather than errors. They stay in the list, because
      // the links between entries are positions in it.
      entry.Type = (type == cetStorage || type == cetStream || type == cetRoot)
                       ? static_cast<TCompoundEntryType>(type)
                       : cetEmpty;
      entry.Name = EntryName(e);
      entry.Left = ReadLe<Cardinal>(e + 68);
      entry.Right = ReadLe<Cardinal>(e + 72);
      entry.Child = ReadLe<Cardinal>(e + 76);
      entry.Start = ReadLe<Cardinal>(e + 116);
      entry.Size = ReadLe<UInt64>(e + 120);
      // 512-byte files keep only the low 32 bits; some writers leave garbage in the high ones.
      if (shift_ == 9) entry.Size &= 0xFFFFFFFFu;
      entries_.push_back(std::move(entry));
    }
  }
  if (entries_[kRootId].Type != cetRoot) Corrupt();
  claimed_.assign(entries_.size(), false);
  // The root is marked from the start, so no sibling tree can lead back to it.
  claimed_[kRootId] = true;
  chains_.resize(entries_.size());
  chainsRead_.assign(entries_.size(), false);

  // The mini FAT and the mini stream (held by the root entry in big sectors).
  if (firstMiniFat != kEndOfChain && firstMiniFat != kFreeSect) {
    const std::vector<Cardinal> miniFatChain = Chain(firstMiniFat, fat_);
    miniFat_.resize(miniFatChain.size() * (sectorSize / 4));
    for (size_t i = 0; i < miniFatChain.size(); ++i)
      ReadSector(miniFatChain[i], miniFat_.data() + i * (sectorSize / 4), 0xFF);
  }
  const TCompoundEntry& root = entries_[kRootId];
  if (root.Size > 0) {
    miniStream_ = Chain(root.Start, fat_);
    // The mini stream must be fully backed by sectors that begin inside the file; StreamChain and
    // ReadStream measure mini sectors against this chain.
    if (static_cast<UInt64>(miniStream_.size()) * sectorSize < root.Size) Corrupt();
    for (Cardinal s : miniStream_)
      if (SectorOffset(s) >= fileSize_) Corrupt();
  }
}

std::vector<Cardinal> TCompoundFile::Children(Cardinal storageId) {
  std::vector<Cardinal> out;
  // The marks set during the walk are never cleared, so ask for the children of a storage once and
  // keep the result: a second call for a storage that has children raises the corruption error.
  if (storageId >= entries_.size()) Corrupt();
  const Cardinal first = entries_[storageId].Child;
  if (first == kNoStream) return out;
  // In-order walk of the sibling tree without recursion; every node may be seen once in the document.
  std::vector<Cardinal> stack;
  Cardinal at = first;
  // An entry is marked as soon as a link to it is followed, before it is pushed, so a loop or an
  // entry shared by two trees stops the walk instead of repeating it.
  auto claim = [&](Cardinal id) {
    if (id >= entries_.size() || claimed_[id]) Corrupt();
    claimed_[id] = true;
  };
  if (at != kNoStream) claim(at);
  while (at != kNoStream || !stack.empty()) {
    // Goes down the left links first. If the child is 3 with left 1 and right 5, the result is 1,
    // 3, 5.
    while (at != kNoStream) {
      stack.push_back(at);
      at = entries_[at].Left;
      if (at != kNoStream) claim(at);
    }
    const Cardinal id = stack.back();
    stack.pop_back();
    const TCompoundEntry& e = entries_[id];
    // Empty entries are left out of the result, but their links are still followed.
    if (e.Type == cetStorage || e.Type == cetStream) out.push_back(id);
    at = e.Right;
    if (at != kNoStream) claim(at);
  }
  return out;
}

// The chain is stored only after all checks pass, so a damaged stream raises the error on every
// call. The returned reference points into the cache.
const std::vector<Cardinal>& TCompoundFile::StreamChain(Cardinal id) {
  if (!chainsRead_[id]) {
    const TCompoundEntry& e = entries_[id];
    const bool mini = e.Size < miniCutoff_;
    const int shift = mini ? miniShift_ : shift_;
    // An empty stream gets no chain, and its start sector is not looked at.
    std::vector<Cardinal> c = e.Size == 0 ? std::vector<Cardinal>{} : Chain(e.Start, mini ? miniFat_ : fat_);
    // The size counts only when the chain holds it and the chain lies in the file: a directory entry
    // cannot make a reader allocate more than the file backs.
    if ((static_cast<UInt64>(c.size()) << shift) < e.Size) Corrupt();
    if (!mini)
      for (Cardinal s : c)
        if (SectorOffset(s) >= fileSize_) Corrupt();
    if (mini && (static_cast<UInt64>(c.size()) << miniShift_) > 0) {
      // Every mini sector must lie inside the mini stream.
      const UInt64 miniBytes = static_cast<UInt64>(miniStream_.size()) << shift_;
      // Mini sector 9 ends at byte (9 + 1) * 64 = 640, so it is refused when the mini stream has a
      // single 512-byte sector, which holds only 0 to 7.
      for (Cardinal s : c)
        if (((UInt64{s} + 1) << miniShift_) > miniBytes) Corrupt();
    }
    chains_[id] = std::move(c);
    chainsRead_[id] = true;
  }
  return chains_[id];
}

UInt64 TCompoundFile::StreamSize(Cardinal id) {
  // Called for its checks, so a size is reported only when the chain really holds that many bytes.
  StreamChain(id);
  return entries_.at(id).Size;
}

Int64 TCompoundFile::ReadStream(Cardinal id, UInt64 pos, void* buffer, Int64 count) {
  const TCompoundEntry& e = entries_.at(id);
  // Nothing to read, or a position at or past the end, gives 0 rather than an error.
  if (count <= 0 || pos >= e.Size) return 0;
  // A read across the end is shortened, and the return value tells how much was delivered.
  const UInt64 n = std::min<UInt64>(static_cast<UInt64>(count), e.Size - pos);
  const std::vector<Cardinal>& chain = StreamChain(id);
  const bool mini = e.Size < miniCutoff_;
  const int shift = mini ? miniShift_ : shift_;
  const UInt64 unit = UInt64{1} << shift;
  auto* out = static_cast<Byte*>(buffer);
  UInt64 done = 0;
  while (done < n) {
    const UInt64 at = pos + done;
    size_t index = static_cast<size_t>(at >> shift);
    const UInt64 within = at & (unit - 1);
    // Neighbouring sectors in the file are read with one call.
    size_t last = index;
    // Extends the run while the next sector adjoins in the file and bytes are still needed. For
    // 1000 bytes at position 700 in 512-byte sectors, index is 1 and within is 188; the run grows
    // while it covers less than 1188 bytes, so to three sectors if they adjoin.
    while (last + 1 < chain.size() && chain[last + 1] == chain[last] + 1 &&
           ((UInt64{last + 1 - index}) << shift) < n - done + within)
      ++last;
    // In that example the three sectors offer 1536 - 188 = 1348 bytes, and the 1000 still wanted
    // are read.
    const UInt64 run = std::min<UInt64>((UInt64{last - index + 1} << shift) - within, n - done);
    if (!mini) {
      ReadAt(SectorOffset(chain[index]) + within, out + done, run);
    } else {
      // A mini sector lies in the mini stream, which is itself a chain of big sectors.
      const UInt64 miniAt = (UInt64{chain[index]} << miniShift_) + within;
      const UInt64 bigMask = (UInt64{1} << shift_) - 1;
      // Adjoining mini sectors may cross into a big sector that lies elsewhere, so each read stops
      // at its boundary. Mini sector 9 at offset 10 is byte 586 of the mini stream: big sector 1,
      // offset 74, with at most 438 bytes in one piece.
      const UInt64 piece = std::min<UInt64>(run, (UInt64{1} << shift_) - (miniAt & bigMask));
      ReadAt(SectorOffset(miniStream_[miniAt >> shift_]) + (miniAt & bigMask), out + done, piece);
      done += piece;
      continue;
    }
    done += run;
  }
  return static_cast<Int64>(n);
}
