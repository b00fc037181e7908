#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

TEST(Streams, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  m.WriteValue<Integer>(0x01020304);
  m.WriteBuffer("abc", 3);
  EXPECT_EQ(m.Size(), 7);
  m.SetPosition(0);
  EXPECT_EQ(m.ReadValue<Integer>(), 0x01020304);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 3);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  m.Seek(-1, soEnd);
  EXPECT_EQ(m.Remaining(), 1);
}

TEST(Streams, FileStreamErrorsAndRoundTrip) {
  zktest::TempDir dir;
  EXPECT_THROW(TFileStream(dir.file("missing"), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);
  {
    TFileStream f(dir.file("a.bin"), fmCreate);
    f.WriteBuffer("hello", 5);
  }
  TMemoryStream m;
  m.LoadFromFile(dir.file("a.bin"));
  ASSERT_EQ(m.Size(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 5), "hello");
}
