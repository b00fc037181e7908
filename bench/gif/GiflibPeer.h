#pragma once
// giflib, the peer of both GIF benchmarks where its development files are installed.

#include <cstdio>
#include <vector>

#include "platform/core/Pascal.h"

#ifdef ZK_PEER_GIFLIB
#include <gif_lib.h>
#endif

namespace zkbench {

inline void PrintGiflibVersion() {
#ifdef ZK_PEER_GIFLIB
  std::printf("giflib: %d.%d.%d\n", GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE);
#else
  std::printf("giflib: not built in (install libgif-dev and reconfigure)\n");
#endif
}

#ifdef ZK_PEER_GIFLIB
// giflib's output callback: appends to the std::vector<Byte> given to EGifOpen.
inline int GiflibAppend(GifFileType* gif, const GifByteType* buf, int n) {
  auto* out = static_cast<std::vector<Byte>*>(gif->UserData);
  out->insert(out->end(), buf, buf + n);
  return n;
}
#endif

}  // namespace zkbench
