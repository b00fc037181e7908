/*
 * Checks that registering the viewer's units maps each file extension to its picture class and
 * makes the GIF clipboard format known.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Picture.h"
#include "viewer/Units.h"

// The viewer's registry must know every format it reads through pictures, twice-called or not.
TEST(ViewerUnits, RegisterEveryGraphicClass) {
  // Starts empty, so entries left by another test can't satisfy the lookups.
  ResetPictureRegistry();
  InitializeViewerUnits();
  InitializeViewerUnits();
  const struct {
    const char* ext;
    const char* cls;
  } cases[] = {{"bmp", "TBitmap"},   {"ico", "TIcon"},     {"jpg", "TJPEGImage"}, {"jpeg", "TJPEGImage"},
               {"emf", "TMetafile"}, {"wmf", "TMetafile"}, {"gif", "TGIFImage"},  {"png", "TPNGObject"}};
  for (const auto& c : cases) EXPECT_EQ(FindGraphicClassForExtension(c.ext).name, c.cls) << c.ext;
  // Registering the same format name again yields the same number.
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(RegisterClipboardFormat("GIF Image")));
  ResetPictureRegistry();
}
