// Second process for the core tests.
//   ini <file> <section> <prefix> <count>   writes <prefix>0..<prefix>count-1 = i
//   hold <mutex> <ms> <marker>              takes the named mutex, writes marker, holds it ms
//   args <out>                              writes its arguments (after "args <out>") one per line
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/IniFile.h"
#include "platform/core/NamedMutex.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  if (cmd == "ini" && argc == 6) {
    TIniFile ini(argv[2]);
    int n = std::atoi(argv[5]);
    for (int i = 0; i < n; ++i) ini.WriteInteger(argv[3], std::string(argv[4]) + std::to_string(i), i);
    return 0;
  }
  if (cmd == "hold" && argc == 5) {
    TNamedMutex m(argv[2]);
    if (!m.Acquire()) return 3;
    std::ofstream(argv[4]) << "held";
    Sleep(static_cast<DWORD>(std::atoi(argv[3])));
    return 0;
  }
  if (cmd == "args" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 3; i < argc; ++i) out << argv[i] << '\n';
    return 0;
  }
  return 2;
}
