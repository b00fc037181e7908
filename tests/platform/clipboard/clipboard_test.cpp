/*
 * Puts pictures, text and file lists on the clipboard through the Windows-style calls and reads
 * them back both through those calls and through Qt's QMimeData, the view another program gets.
 * The clipboard is one shared object for the process, so a test first replaces what an earlier one
 * left, by Assign, EmptyClipboard or Qt's setMimeData. Raw blocks go in between OpenClipboard and
 * CloseClipboard, and Qt's side is examined after the close. The file list tests also feed
 * hand-made blocks and URI lists straight to the parsers.
 */
#include "platform/ui/Clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/graphics/Bitmap.h"
#include "tests/support/PathNames.h"

TEST(Clipboard, BitmapGoesOutAsBmpWithPngOnRequestAndComesBack) {
  TBitmap b(3, 2, pf24bit);
  // Red and blue sit in opposite corners, so a picture that comes back flipped, mirrored or with
  // its channels swapped fails the checks below.
  b.SetPixelColor(0, 0, clRed);
  b.SetPixelColor(2, 1, clBlue);
  Clipboard().Assign(&b);
  EXPECT_TRUE(Clipboard().HasFormat(CF_DIB));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->hasFormat("image/bmp"));
  ASSERT_TRUE(m->hasFormat("image/png"));
  const QImage png = QImage::fromData(m->data("image/png"), "PNG");
  ASSERT_EQ(png.width(), 3);
  // QImage::pixel gives 0xAARRGGBB; the mask drops the alpha byte, so red is 0xFF0000 here
  // whatever alpha the PNG carries.
  EXPECT_EQ(png.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(png.pixel(2, 1) & 0xFFFFFF, 0x0000FFu);

  TBitmap back;
  back.Assign(&Clipboard());
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.GetPixelColor(0, 0), clRed);
  EXPECT_EQ(back.GetPixelColor(2, 1), clBlue);
}

// A picture whose block is made on a worker is offered at once, and reading it waits for the block; a
// second copy replaces the first before either block exists. A block that cannot be made empties the
// clipboard and says so in the event loop.
TEST(Clipboard, APictureMadeLaterIsOfferedAtOnceAndOneThatCannotBeMadeEmptiesTheClipboard) {
  // Builds a finished DIB block one pixel high. The two copies below use widths 2 and 3, so the
  // width read back tells which of them arrived.
  auto block = [](Integer w, TColor colour) {
    TBitmap b(w, 1, pf24bit);
    b.SetPixelColor(0, 0, colour);
    TClipboardFormat f;
    TClipboardData data;
    HPALETTE palette;
    b.SaveToClipboardFormat(f, data, palette);
    return data;
  };
  // Neither block can be finished before set_value, so the availability checks below run while
  // both are still pending. Both lambdas hold their own copy of the gate, hence a shared_future.
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  // The comma expression waits for the gate first and then returns the data. The second callback
  // is the failure path, and it must not run for a copy that was merely replaced.
  Clipboard().AssignLater([gate, data = block(2, clRed)] { return gate.wait(), data; },
                          [] { ADD_FAILURE(); });
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  Clipboard().AssignLater([gate, data = block(3, clBlue)] { return gate.wait(), data; },
                          [] { ADD_FAILURE(); });
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/bmp"));
  // The gate has to be opened from another thread, because the Assign below blocks this one until
  // the block exists. The delay gives that read time to start waiting.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    go.set_value();
  });
  TBitmap back;
  back.Assign(&Clipboard());
  later.join();
  // Width 3 and blue belong to the second copy; the first would give 2 and red.
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.GetPixelColor(0, 0), clBlue);

  bool failed = false;
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  Clipboard().AssignLater([]() -> TClipboardData { throw std::runtime_error("no memory"); },
                          [&] { failed = true; });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The failure callback is delivered by the event loop, so events must be pumped here. The ten
  // second limit turns a lost callback into a failed check instead of a hang.
  while (!failed && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_TRUE(GetClipboardData(CF_DIB).empty());
}

TEST(Clipboard, OneCopyCarriesEveryFormatSetWhileOpen) {
  const TClipboardFormat gif = RegisterClipboardFormat("GIF Image");
  TBitmap b(1, 1, pf24bit);
  TClipboardFormat f;
  TClipboardData dib;
  HPALETTE pal;
  b.SaveToClipboardFormat(f, dib, pal);
  // Formats set between one open and its close add up to a single copy; EmptyClipboard clears the
  // previous content before the first of them is set.
  ASSERT_TRUE(OpenClipboard());
  EmptyClipboard();
  SetClipboardData(CF_DIB, dib);
  SetClipboardData(gif, {'G', 'I', 'F', '8', '9', 'a'});
  // The block carries its terminating zero, which must not show up in the text read back: three
  // bytes in, "ab" out.
  SetClipboardData(CF_TEXT, {'a', 'b', 0});
  EXPECT_TRUE(IsClipboardFormatAvailable(gif));  // seen while still open
  ASSERT_TRUE(CloseClipboard());
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(m->hasFormat("image/bmp"));
  EXPECT_EQ(m->data("image/gif"), QByteArray("GIF89a"));
  EXPECT_EQ(m->text(), "ab");
  EXPECT_EQ(Clipboard().AsText(), "ab");
  const auto formats = Clipboard().Formats();
  EXPECT_NE(std::find(formats.begin(), formats.end(), gif), formats.end());
  EXPECT_EQ(GetClipboardData(gif).size(), 6u);
  EXPECT_FALSE(SetClipboardData(CF_TEXT, {'x', 0}));  // not open
}

TEST(Clipboard, FileListsInEveryShape) {
  const std::vector<std::string> files = {"/tmp/a b.jpg", "/tmp/日本.png", "/tmp/c.gif"};
  const TClipboardData block = MakeDropFiles(files);
  size_t names = 0;
  for (const auto& s : files) names += s.size();
  // A 20-byte header, the names, one zero after each of the three, and a last zero that ends the
  // list. The names take 12, 15 and 10 bytes in UTF-8, so the block has 20 + 37 + 3 + 1 = 61.
  EXPECT_EQ(block.size(), 20 + names + 3 + 1);
  // The header starts with the offset of the first name; the flag at byte 16 tells whether names
  // are UTF-16.
  EXPECT_EQ(block[0], 20);
  EXPECT_EQ(block[16], 0);  // not wide
  OpenClipboard();
  EmptyClipboard();
  SetClipboardData(CF_HDROP, block);
  CloseClipboard();
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_EQ(m->urls().size(), 3);
  EXPECT_EQ(m->urls()[1].toLocalFile().toStdString(), files[1]);
  // This format begins with the operation on a line of its own, followed by one escaped URI per
  // line.
  EXPECT_TRUE(m->data("x-special/gnome-copied-files").startsWith("copy\nfile:///tmp/a%20b.jpg\n"));
  EXPECT_EQ(m->text().toStdString(), "/tmp/a b.jpg\n/tmp/日本.png\n/tmp/c.gif");
  EXPECT_EQ(DropFileNames(GetClipboardData(CF_HDROP)), files);

  // Wide blocks and malformed ones.
  TClipboardData wide(20, 0);
  wide[0] = 20;
  wide[16] = 1;
  // Each UTF-16 unit goes in low byte first, so U+65E5 becomes E5 65. The four zeros after the
  // loop are two units: the end of the name and the end of the list.
  for (char16_t c : std::u16string(u"/x/\u65e5")) wide.insert(wide.end(), {Byte(c), Byte(c >> 8)});
  wide.insert(wide.end(), {0, 0, 0, 0});
  EXPECT_EQ(DropFileNames(wide), std::vector<std::string>{"/x/日"});
  EXPECT_TRUE(DropFileNames({1, 2, 3}).empty());
  TClipboardData bad(20, 0);
  bad.insert(bad.end(), {'a', 'b', 'c'});
  bad[0] = 200;  // names beyond the block
  EXPECT_TRUE(DropFileNames(bad).empty());
  bad[0] = 20;  // a name without terminator stops at the end of the block
  EXPECT_EQ(DropFileNames(bad), std::vector<std::string>{"abc"});
}

// A path is bytes: out through the clipboard and back, and in from a drop or another program's list, no
// byte is lost or replaced (a Shift_JIS name would otherwise name another file, or none).
TEST(Clipboard, FileListsKeepEveryByteOfTheirNames) {
  for (const auto& [what, name] : zktest::PathNames()) {
    SCOPED_TRACE(what);
    // The space in the folder name needs escaping in a URI, and the plain second name shows that
    // the odd one does not disturb how the list is split.
    const std::vector<std::string> files = {"/tmp/d ir/" + name, "/tmp/b.jpg"};
    OpenClipboard();
    EmptyClipboard();
    SetClipboardData(CF_HDROP, MakeDropFiles(files));
    CloseClipboard();
    EXPECT_EQ(DropFileNames(GetClipboardData(CF_HDROP)), files);
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(LocalFilesOfUriList(m->data("text/uri-list").toStdString()), files);
    // With no text/uri-list present, LocalFilesOf has to take the names from the GNOME format.
    QMimeData gnomeOnly;
    gnomeOnly.setData("x-special/gnome-copied-files", m->data("x-special/gnome-copied-files"));
    EXPECT_EQ(LocalFilesOf(&gnomeOnly), files);
  }
  // A drop from a file manager: the URL as it sends it.
  QMimeData drop;
  drop.setData("text/uri-list", "file:///tmp/%8E%CA%90%5E.jpg\r\nfile:///tmp/%E5%86%99.jpg\r\n");
  // The first name decodes to 8E CA 90 5E, Shift_JIS bytes that are not valid UTF-8, and the
  // second to a UTF-8 name. Both must come out byte for byte from the same list.
  EXPECT_EQ(LocalFilesOf(&drop), (std::vector<std::string>{"/tmp/\x8E\xCA\x90\x5E.jpg", "/tmp/写.jpg"}));
  // What the clipboard offers as text shows such a name readably.
  OpenClipboard();
  EmptyClipboard();
  SetClipboardData(CF_HDROP, MakeDropFiles({"/tmp/\x8E\xCA\x90\x5E.jpg"}));
  CloseClipboard();
  // Byte 8E cannot start a UTF-8 character and is written as an escape, CA 90 happens to form the
  // valid character U+0290, and 5E is the caret. The URI list checked next still carries the exact
  // bytes.
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text().toStdString(), "/tmp/\\x8Eʐ^.jpg");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("text/uri-list").trimmed().toStdString(),
            "file:///tmp/%8E%CA%90%5E.jpg");
}

TEST(Clipboard, ImagesOfOtherProgramsReadAsDib) {
  auto* m = new QMimeData;
  QImage img(2, 2, QImage::Format_ARGB32);
  img.fill(QColor(0, 255, 0));
  m->setImageData(img);
  // Qt's clipboard takes ownership of m here, so the test must not delete it.
  QGuiApplication::clipboard()->setMimeData(m);
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  TBitmap b;
  b.Assign(&Clipboard());
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.GetPixelColor(1, 1), clLime);
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  // With the clipboard cleared there is no picture to take, and Assign reports that by throwing.
  EXPECT_THROW(b.Assign(&Clipboard()), EInvalidGraphic);
}
