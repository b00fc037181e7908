/*
 * Gives objects a readable class name and routes assignment by double dispatch: Assign hands over
 * to the source's AssignTo, whose default makes the target throw EConvertError.
 */
#include "platform/core/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                           std::free);
  std::string name = (status == 0 && d) ? d.get() : mangled;
  // Keeps what follows the last "::", so "ui::TBitmap" gives "TBitmap".
  auto pos = name.rfind("::");
  return pos == std::string::npos ? name : name.substr(pos + 2);
}

void TPersistent::Assign(TPersistent* source) {
  if (source)
    source->AssignTo(this);
  else
    AssignError(nullptr);
}

// Raised on dest, so that ClassName() there names the target.
void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  std::string src = source ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + src + " to a " + ClassName());
}
