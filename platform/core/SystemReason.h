#pragma once
// The reason behind a failed system call, as the platform's file messages give it.

#include <string>

namespace msg {
// An errno value in the interface's language: a full disk, no permission, a read-only file system, a
// quota, an I/O error and the like in words of our own, anything rarer by its symbolic name; empty for 0.
std::string SystemReason(int err);
}  // namespace msg
