/*
 * Feeds hand-built GIF byte streams through TestImage and checks how extensions and the blocks
 * around frames are read, edited and written back. The extension tests mostly wrap their bytes in
 * a one-frame GIF, load it, cast the frame's extension to the expected class, then compare its
 * fields or its saved bytes with the input. Malformed input has to end in a GIFException with a
 * given message or in an entry in the image's warnings. The frame list tests add blocks between
 * frames, progress reports and a file cut at successive lengths.
 */
#include <gtest/gtest.h>

#include "tests/imaging/GIFImage/GifTestUtil.h"

using namespace giftest;

namespace {

// A one-frame GIF whose frame is preceded by the given extension bytes.
Bytes WithExtensions(const Bytes& extensions) {
  // The screen is 2 x 1 with a two-entry global table, so 0 and 1 are the valid colour indices.
  // The extensions stand before the image descriptor and therefore belong to frame 0.
  Bytes b = Header(2, 1, 1);
  b.insert(b.end(), extensions.begin(), extensions.end());
  Frame(b, 2, 1, {0, 1}, 1);
  b.push_back(';');
  return b;
}

// Writes the extension alone, from its '!' to the closing zero, so the result can be compared
// directly with the input bytes.
Bytes Saved(TGIFExtension* ext) {
  TMemoryStream s;
  ext->WriteToStream(s);
  return ToBytes(s);
}

}  // namespace

TEST(GifExtensions, LoopingExtension) {
  // After the 11-byte identifier comes a sub-block of 3 bytes: id 1 and a 16-bit count, low byte
  // first, here 0. The last zero ends the extension.
  const Bytes loop = {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  TestImage image;
  image.Load(WithExtensions(loop));
  TGIFSubImage* frame = image.Frames().GetFrame(0);
  auto* ext = dynamic_cast<TGIFAppExtNSLoop*>(frame->Extensions().Extension(0));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->LoopCount(), 0);
  EXPECT_EQ(Saved(ext), loop);
  ext->SetLoopCount(0x1234);
  // The buffer size goes out as a second sub-block of 5 bytes, id 2 and then 4, 3, 2, 1, low byte
  // first. The first save had no such block because no size had been set.
  ext->SetBufferSize(0x01020304);
  const Bytes withBuffer = {'!', 0xFF, 11, 'N',  'E',  'T', 'S', 'C', 'A', 'P', 'E', '2', '.',
                            '0', 3,    1,  0x34, 0x12, 5,   2,   4,   3,   2,   1,   0};
  EXPECT_EQ(Saved(ext), withBuffer);
  // The same data under "ANIMEXTS1.0" is a looping extension too; fields may carry extra bytes.
  const Bytes anim = {'!', 0xFF, 11, 'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1',
                      '.', '0',  4,  1,   7,   0,   9,   2,   4,   9,   0};
  // The first sub-block is 4 long: id 1, the count 7, 0 and a spare 9. The second holds 4 and 9,
  // an id that is neither 1 nor 2. Both must be consumed to their full length, or the frame would
  // be read from the wrong position.
  TestImage other;
  other.Load(WithExtensions(anim));
  auto* a = dynamic_cast<TGIFAppExtNSLoop*>(other.Frames().GetFrame(0)->Extensions().Extension(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->LoopCount(), 7);
  EXPECT_EQ(other.Frames().GetFrame(0)->Width(), 2) << "the frame after it still reads";
  // A loop field too short for its count.
  const Bytes shortField = {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 0, 0};
  // The sub-block has 2 bytes, the id and half of the 16-bit count.
  TestImage bad;
  try {
    bad.Load(WithExtensions(shortField));
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Invalid GIF data");
  }
}

TEST(GifExtensions, ApplicationBlockSizes) {
  // An identifier nobody registered: kept byte for byte.
  const Bytes unknown = {'!', 0xFF, 11,  'X', 'M', 'P', ' ', 'D', 'a', 't', 'a',
                         'X', 'M',  'P', 3,   'a', 'b', 'c', 1,   9,   0};
  TestImage image;
  image.Load(WithExtensions(unknown));
  auto* u = dynamic_cast<TGIFUnknownAppExtension*>(image.Frames().GetFrame(0)->Extensions().Extension(0));
  ASSERT_NE(u, nullptr);
  // The sub-blocks "abc" and the single 9 stay separate. Joining them would change the length
  // bytes and break the comparison of the saved form.
  EXPECT_EQ(u->Blocks().size(), 2u);
  EXPECT_EQ(Saved(u), unknown);

  // Block size 10: the identifier is the 10 bytes and the following byte.
  const Bytes ten = {'!', 0xFF, 10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 2, 'x', 'y', 0};
  TestImage t;
  t.Load(WithExtensions(ten));
  auto* e10 = dynamic_cast<TGIFUnknownAppExtension*>(t.Frames().GetFrame(0)->Extensions().Extension(0));
  ASSERT_NE(e10, nullptr);
  // The eleventh identifier byte is the 2 that follows the ten letters.
  EXPECT_EQ(e10->Identifier(), MakeAppIdentifier("ABCDEFGHIJ\x02"));

  // Above 11: read as a raw keeper with the extra identifier bytes skipped.
  const Bytes twelve = {'!', 0xFF, 12,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                        'E', '2',  '.', '0', '!', 3,   1,   5,   0,   0};
  TestImage w;
  w.Load(WithExtensions(twelve));
  // The first eleven bytes spell the looping identifier, yet the size of 12 makes this a raw
  // keeper. Left unskipped, the twelfth byte '!' would count as a sub-block length of 33 and
  // swallow the frame.
  EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(w.Frames().GetFrame(0)->Extensions().Extension(0)),
            nullptr);
  EXPECT_EQ(w.Frames().GetItemCount(), 1);

  // Below 10: refused.
  const Bytes nine = {'!', 0xFF, 9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0};
  TestImage n;
  try {
    n.Load(WithExtensions(nine));
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unsupported Application Extension block size");
  }
  // 11 with the identifier cut short by the end of the stream: a clean error.
  const Bytes cut = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, '!', 0xFF, 11, 'N', 'E', 'T'};
  TestImage c;
  EXPECT_THROW(c.Load(cut), GIFException);
  // Labels nobody registered.
  TestImage l;
  try {
    l.Load(WithExtensions({'!', 0x77, 0}));
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unknown extension type");
  }
}

TEST(GifExtensions, GraphicControl) {
  // The flags are 1 for transparency, 2 for user input and disposal 2 shifted by two bits,
  // together 0x0B. The delay is 0x012C = 300, low byte first, and the transparent index is 1.
  const Bytes gce = {'!', 0xF9, 4, 0x01 | 0x02 | (2 << 2), 0x2C, 0x01, 1, 0};
  TestImage image;
  image.Load(WithExtensions(gce));
  TGIFSubImage* frame = image.Frames().GetFrame(0);
  TGIFGraphicControlExtension* c = frame->ControlExtension();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(frame->Transparent());
  EXPECT_TRUE(c->GetTransparentFlag());
  EXPECT_TRUE(c->UserInputFlag());
  EXPECT_EQ(c->DisposalMethod(), dmBackground);
  EXPECT_EQ(c->DelayTime(), 300);
  EXPECT_EQ(c->TransparentIndex(), 1);
  EXPECT_EQ(Saved(c), gce);
  c->SetDisposalMethod(dmPrevious);
  // Only the disposal bits may change: 0x0B becomes 0x0F, with both low flags kept.
  EXPECT_EQ(c->Data()[1], 0x01 | 0x02 | (3 << 2));
  c->SetDelayTime(7);
  EXPECT_EQ(c->DelayTime(), 7);
  // The frame's table has two entries: index 9 warns and stores 0.
  c->SetTransparentIndex(9);
  EXPECT_EQ(c->TransparentIndex(), 0);
  EXPECT_EQ(image.warnings, std::vector<std::string>{"Invalid color index"});
  // Deleting it clears the frame's mark and link.
  frame->Extensions().DeleteItem(0);
  EXPECT_FALSE(frame->Transparent());
  EXPECT_EQ(frame->ControlExtension(), nullptr);
  EXPECT_EQ(frame->RequiredVersion(), gv87a);

  // A body cut short warns.
  const Bytes cut = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, '!', 0xF9, 4, 1};
  // The size byte promises 4 bytes and one follows. Load must not throw here, and other warnings
  // beside the expected one are allowed.
  TestImage s;
  s.Load(cut);
  EXPECT_NE(std::find(s.warnings.begin(), s.warnings.end(), "Premature end of data"), s.warnings.end());
}

TEST(GifExtensions, TextAndComments) {
  // The 12 bytes are four 16-bit values (left 1, top 2, width 30, height 8), a cell of 6 x 8, and
  // the foreground and background indices 1 and 0.
  Bytes text = {'!', 0x01, 12, 1, 0, 2, 0, 30, 0, 8, 0, 6, 8, 1, 0};
  Append(text, {3, 'a', 'b', 'c', 0});
  Bytes comment = {'!', 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0};
  TestImage image;
  image.Load(WithExtensions([&] {
    Bytes both = text;
    both.insert(both.end(), comment.begin(), comment.end());
    return both;
  }()));
  TGIFExtensionList& list = image.Frames().GetFrame(0)->Extensions();
  ASSERT_EQ(list.GetItemCount(), 2);
  auto* t = dynamic_cast<TGIFTextExtension*>(list.Extension(0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Text(), TGIFStrings{"abc"});
  EXPECT_EQ(Saved(t), text);
  auto* c = dynamic_cast<TGIFCommentExtension*>(list.Extension(1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Comment(), TGIFStrings{"hello"});
  EXPECT_EQ(Saved(c), comment);
  EXPECT_EQ(image.Version(), gv89a);
  const Bytes round = image.Save();
  EXPECT_EQ(Bytes(round.begin() + 3, round.begin() + 6), (Bytes{'8', '9', 'a'}));
}

TEST(GifFrameList, BlocksBetweenFrames) {
  // Zero bytes between blocks are skipped; a comment before the trailer makes one more, empty frame.
  Bytes b = Header(2, 1, 1);
  Frame(b, 2, 1, {1, 0}, 1);
  Append(b, {0, 0, 0});
  Frame(b, 2, 1, {0, 1}, 1);
  Append(b, {'!', 0xFE, 2, 'h', 'i', 0});
  b.push_back(';');
  TestImage image;
  std::vector<int> percents;
  image.OnProgress = [&](TObject*, TProgressStage, Byte p, bool, const TRect&, const std::string& m) {
    EXPECT_EQ(m, "Loading...");
    percents.push_back(p);
  };
  image.Load(b);
  ASSERT_EQ(image.Frames().GetItemCount(), 3);
  // The first frame has 0 at this place, so a 1 shows that reading resumed at the second
  // descriptor after the three zeros.
  EXPECT_EQ(image.Frames().GetFrame(1)->PixelAt(1, 0), 1);
  EXPECT_TRUE(image.Frames().GetFrame(2)->IsBlank());
  EXPECT_EQ(image.Frames().GetFrame(2)->Extensions().GetItemCount(), 1);
  EXPECT_TRUE(image.warnings.empty());
  ASSERT_EQ(percents.size(), 3u);
  EXPECT_LE(percents[0], percents[1]);
  // Progress follows the stream position. The last report comes with just the trailer byte unread,
  // so a file of 60 bytes would give 59 * 100 / 60, rounded to 98.
  EXPECT_EQ(percents[2], MulDiv(static_cast<Integer>(b.size() - 1), 100, static_cast<Integer>(b.size())));

  // An unknown block ends the list (the trailer check then warns); the frames before it stay.
  Bytes u = Header(2, 1, 1);
  Frame(u, 2, 1, {1, 0}, 1);
  Append(u, {'?', 1, 2, 3});
  TestImage unknown;
  unknown.Load(u);
  EXPECT_EQ(unknown.Frames().GetItemCount(), 1);
  EXPECT_EQ(unknown.warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));

  // Saving reports progress per frame.
  std::vector<int> saved;
  // Replaces the loading handler, which would fail on the new message. The blank third frame
  // counts too, so the steps are 1/3, 2/3 and 3/3, rounded to 33, 67 and 100.
  image.OnProgress = [&](TObject*, TProgressStage, Byte p, bool, const TRect&, const std::string& m) {
    EXPECT_EQ(m, "Saving...");
    saved.push_back(p);
  };
  image.Save();
  EXPECT_EQ(saved, (std::vector<int>{33, 67, 100}));
}

TEST(GifFrameList, FilesCutShortAnywhereLoadPartlyOrFailCleanly) {
  Bytes b = Header(6, 4, 2);
  Append(b, {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 2, 0, 0});
  Append(b, {'!', 0xF9, 4, 0x09, 10, 0, 3, 0});
  Frame(b, 6, 4, Pixels(24, 4, 1), 2);
  Append(b, {'!', 0xFE, 3, 'a', 'b', 'c', 0});
  Frame(b, 6, 4, Pixels(24, 4, 2), 2, true);
  b.push_back(';');
  // Runs from the empty file to the whole one. Just GIFException is swallowed, so any other
  // exception type fails the test.
  for (size_t n = 0; n <= b.size(); ++n) {
    TestImage image;
    Bytes cut(b.begin(), b.begin() + static_cast<long>(n));
    try {
      image.Load(cut);
    } catch (const GIFException&) {
    }
    EXPECT_LE(image.Frames().GetItemCount(), 3) << n;
    // The uncut file is the control case: without it, a loader that rejected everything would
    // pass.
    if (n == b.size()) {
      EXPECT_EQ(image.Frames().GetItemCount(), 2);
      EXPECT_TRUE(image.warnings.empty());
    }
  }
}
