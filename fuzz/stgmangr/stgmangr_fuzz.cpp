// Any bytes as a compound file (through a memory file, since the reader opens paths): the tree mirrored,
// every stream read in two pieces, and the print-manager reader run over the same document.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/PmdDocument.h"

namespace {
void ReadAll(TStgObject* node, std::vector<char>& buf) {
  for (Integer i = 0; i < node->StreamCount(); ++i) {
    TStrmObject* s = node->Streams(i);
    try {
      const Int64 half = s->Size() / 2;
      buf.resize(static_cast<size_t>(std::min<Int64>(half + 1, 1 << 20)));
      s->Read(buf.data(), static_cast<Int64>(buf.size()));
      s->Seek(-1, soEnd);
      s->Read(buf.data(), 1);
    } catch (const Exception&) {
    }
  }
  for (Integer i = 0; i < node->StorageCount(); ++i) ReadAll(node->Storages(i), buf);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  TStgManager m;
  if (m.OpenRoot(path)) {
    std::vector<char> buf;
    ReadAll(m.Root(), buf);
    m.OpenStream("Sample.bmp");
    m.OpenStream("a\\b\\..\\c");
  }
  try {
    TBitmap page;
    TPmdLayers layers{};
    ReadPmdDocument(path, page, layers);
  } catch (const Exception&) {
  }
  ::close(fd);
  return 0;
}
