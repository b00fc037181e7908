#pragma once
// The exception hierarchy the system's code raises and catches. Messages are UTF-8.

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string m) { message_ = std::move(m); }

 private:
  std::string message_;
};

// Declares `Name` deriving from `Parent` with the message constructor.
#define ZK_DECLARE_EXCEPTION(Name, Parent) \
  class Name : public Parent {             \
   public:                                 \
    using Parent::Parent;                  \
  }

ZK_DECLARE_EXCEPTION(EAbort, Exception);
ZK_DECLARE_EXCEPTION(EMathError, Exception);
ZK_DECLARE_EXCEPTION(EInvalidOp, EMathError);
ZK_DECLARE_EXCEPTION(EZeroDivide, EMathError);
ZK_DECLARE_EXCEPTION(ERangeError, Exception);
ZK_DECLARE_EXCEPTION(EIntOverflow, Exception);
ZK_DECLARE_EXCEPTION(EConvertError, Exception);
ZK_DECLARE_EXCEPTION(EOutOfMemory, Exception);
ZK_DECLARE_EXCEPTION(EInvalidOperation, Exception);
ZK_DECLARE_EXCEPTION(EInvalidPointer, Exception);
ZK_DECLARE_EXCEPTION(EListError, Exception);
ZK_DECLARE_EXCEPTION(EStringListError, Exception);
ZK_DECLARE_EXCEPTION(EInOutError, Exception);
ZK_DECLARE_EXCEPTION(EOSError, Exception);
ZK_DECLARE_EXCEPTION(EStreamError, Exception);
ZK_DECLARE_EXCEPTION(EReadError, EStreamError);
ZK_DECLARE_EXCEPTION(EWriteError, EStreamError);
ZK_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
ZK_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
ZK_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
ZK_DECLARE_EXCEPTION(EWriteProtected, EFCreateError);  // an existing file the user may not replace
ZK_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
ZK_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
ZK_DECLARE_EXCEPTION(EOutOfResources, EOutOfMemory);
ZK_DECLARE_EXCEPTION(EThread, Exception);
ZK_DECLARE_EXCEPTION(EIniFileException, Exception);
ZK_DECLARE_EXCEPTION(EAssertionFailed, Exception);

// A failed run-time assertion, as the class library words it: "Assertion failure (<source>, line <n>)".
[[noreturn]] inline void RaiseAssertionFailed(const std::string& source, int line) {
  throw EAssertionFailed("Assertion failure (" + source + ", line " + std::to_string(line) + ")");
}

// The standard messages the class library gives; the file, stream and ini ones in the interface's
// language.
namespace msg {
inline constexpr const char* kReadError = "ストリームの読み込みエラーです。";
inline constexpr const char* kWriteError = "ストリームの書き込みエラーです。";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kInvalidGraphic = "Bitmap image is not valid";
inline constexpr const char* kListIndexError = "List index out of bounds (%d)";

// Texts naming the file; a non-empty `reason` (the system's own words, such as strerror's) follows as it
// stands.
std::string CannotCreateFile(const std::string& fileName, const std::string& reason = {});
std::string CannotOpenFile(const std::string& fileName, const std::string& reason = {});
std::string FileReadError(const std::string& fileName, const std::string& reason = {});
std::string FileWriteError(const std::string& fileName, const std::string& reason = {});
}  // namespace msg

// Converts whatever was thrown into the text the error box shows.
std::string ExceptionText(std::exception_ptr e);
