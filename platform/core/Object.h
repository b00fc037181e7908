#pragma once
// Root classes of the component model: TObject (event senders), TPersistent (Assign / AssignTo) and the
// event signatures shared by every layer.

#include <functional>
#include <string>

#include "platform/core/Exceptions.h"
#include "platform/core/Types.h"

class TObject {
 public:
  virtual ~TObject() = default;
  // The class name as the class library would give it ("TBitmap").
  virtual std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TPersistent : public TObject {
 public:
  // Copies Source into this object; the default asks Source to AssignTo this and otherwise raises
  // EConvertError "Cannot assign a <source> to a <dest>".
  virtual void Assign(TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(TPersistent* source);
};
