#pragma once
// Compound files written by libgsf, the independent implementation the reader is checked against.

#include <string>
#include <vector>

namespace gsftest {

// A storage (children) or a stream (data).
struct Node {
  std::string name;
  bool storage = false;
  std::string data;
  std::vector<Node> children;
};

// Writes the root's children into a new compound file with the given big-sector size (512 or 4096).
void Write(const std::string& path, const std::vector<Node>& rootChildren, unsigned sectorSize = 512);
// The bytes of the stream at a '/'-separated path as libgsf reads them; false when it has none.
bool Read(const std::string& path, const std::string& streamPath, std::string& out);

}  // namespace gsftest
