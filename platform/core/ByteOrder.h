#pragma once
// Values in file and clipboard structures: little-endian and at any alignment. The supported hosts are
// little-endian, so a byte copy is the conversion.

#include <cstring>

#include "platform/core/Pascal.h"

template <typename T>
T ReadLe(const Byte* p) {
  T v{};
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <typename T>
void WriteLe(Byte* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}
