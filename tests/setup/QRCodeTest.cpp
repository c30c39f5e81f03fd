/*
 * Checks the QR code functions from the module bitmap up. The tests cover the symbol size chosen
 * for each data length and text mode, the white quiet zone and the finder patterns, and scaling
 * into a wider bitmap. JPEG and PDF files are read back with external tools. Data that does not
 * fit, or a file that cannot be written, must raise an error. Tests needing zbarimg or the poppler
 * tools skip themselves when those are not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "setup/QRCode.h"

namespace {

// Width and height of a baseline JPEG (its SOF0 segment); 0 x 0 when there is none.
std::pair<int, int> BaselineJpegSize(const std::string& aBytes) {
  // Walks the marker segments from offset 2, just after the start-of-image marker. Each segment is
  // FF, a marker byte and a big-endian length that counts itself but not the two marker bytes, so
  // the next segment starts 2 + length further on. The i + 9 bound keeps every byte read here
  // inside the string.
  for (size_t i = 2; i + 9 < aBytes.size();) {
    if (static_cast<unsigned char>(aBytes[i]) != 0xFF) return {0, 0};
    auto marker = static_cast<unsigned char>(aBytes[i + 1]);
    auto byte = [&](size_t k) { return static_cast<unsigned char>(aBytes[i + k]); };
    // SOF0 holds the height at offsets 5 and 6 and the width at 7 and 8; the pair is returned as
    // width, height.
    if (marker == 0xC0) return {byte(7) << 8 | byte(8), byte(5) << 8 | byte(6)};
    // Any other start-of-frame marker means a non-baseline JPEG and is reported as 0 x 0. C4, C8
    // and CC lie in this range but are not frame headers, so they are skipped.
    if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return {0, 0};
    i += 2 + (byte(2) << 8 | byte(3));
  }
  return {0, 0};
}

// The size counts four quiet-zone modules per side: a version 1 symbol is 21 modules, giving 29.
TEST(QRCode, ModuleBitmapHasTheSmallestVersionForTheWholeTextMode) {
  // Version 1 at level L holds 41 digits, 25 alphanumerics or 17 bytes: one more needs version 2 (25 + 8).
  const struct {
    std::string Data;
    int Size;
  } cases[] = {
      {"12345", 29},
      {std::string(41, '7'), 29},
      {std::string(42, '7'), 33},
      {"HTTP://SRV01:8082/TEST/ $%*+", 33},
      {"HTTP://SRV:8082/TEST/ $%*", 29},  // 25 alphanumerics
      {"http://srv:8082/t", 29},          // 17 bytes
      {"http://srv:8082/te", 33},
      {"Gr\u00FC\u00DFe aus K\u00F6ln!!!", 29},  // 17 bytes as ISO-8859-1, 20 as UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    TBitmap bitmap;
    QRCodeToModuleBitmap(c.Data, bitmap);
    EXPECT_EQ(bitmap.Width, c.Size);
    EXPECT_EQ(bitmap.Height, c.Size);
  }
}

// Rows and columns 0 to 3 and 25 to 28 form the four-module quiet zone and must all be white.
TEST(QRCode, ModuleBitmapHasAWhiteQuietZoneAndBlackFinders) {
  TBitmap bitmap;
  QRCodeToModuleBitmap("12345", bitmap);
  ASSERT_EQ(bitmap.Width, 29);
  for (int i = 0; i < 29; ++i)
    for (int border = 0; border < 4; ++border) {
      EXPECT_EQ(bitmap.Pixel(i, border), 255);
      EXPECT_EQ(bitmap.Pixel(i, 28 - border), 255);
      EXPECT_EQ(bitmap.Pixel(border, i), 255);
      EXPECT_EQ(bitmap.Pixel(28 - border, i), 255);
    }
  // The three finder patterns start with a dark module.
  EXPECT_EQ(bitmap.Pixel(4, 4), 0);
  EXPECT_EQ(bitmap.Pixel(24, 4), 0);
  EXPECT_EQ(bitmap.Pixel(4, 24), 0);
}

// Asked for 100 pixels high and 300 wide, the symbol is scaled into the left 100 by 100 square,
// and everything to its right stays white.
TEST(QRCode, BitmapPutsTheSymbolInTheTopLeftSquare) {
  TBitmap bitmap;
  QRCodeToBitmap("12345", bitmap, 100, 300);
  ASSERT_EQ(bitmap.Width, 300);
  ASSERT_EQ(bitmap.Height, 100);
  int darkLeft = 0, darkRight = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x)
      if (bitmap.Pixel(x, y) == 0) ++(x < 100 ? darkLeft : darkRight);
  EXPECT_GT(darkLeft, 0);
  EXPECT_EQ(darkRight, 0);
  // 29 modules in 100 pixels: a module is 3 or 4 pixels, the quiet zone ends near pixel 13.
  EXPECT_EQ(bitmap.Pixel(12, 12), 255);
  EXPECT_EQ(bitmap.Pixel(15, 15), 0);
}

// Each file must be a 200 by 200 baseline JPEG that zbarimg reads back as the expected bytes. Text
// that fits ISO-8859-1 is carried in that encoding; other text is carried as UTF-8.
TEST(QRCode, JpegFilesDecodeToTheirBytes) {
  if (!HaveTool("zbarimg")) GTEST_SKIP() << "zbarimg missing (scripts/install-deps)";
  TTempDir dir;
  const struct {
    std::string Data;
    std::string Bytes;  // what the symbol carries
  } cases[] = {
      {"0123456789", "0123456789"},
      {"HTTP://SRV01:8082/TEST/", "HTTP://SRV01:8082/TEST/"},
      {"http://srv01:8082/Lager/", "http://srv01:8082/Lager/"},
      {"Gr\u00FC\u00DFe",
       "Gr\xFC\xDF"
       "e"},                                       // ISO-8859-1
      {"Preis 5 \u20AC", "Preis 5 \xE2\x82\xAC"},  // UTF-8
      {"lager01\tGeheim!", "lager01\tGeheim!"},    // a login
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    // Every case reuses the same file name, so each write replaces the previous picture.
    const std::string file = dir.File("code.jpg");
    QRCodeToJPEGFile(c.Data, file, 200, 200);
    const std::string jpeg = ReadFile(file);
    EXPECT_EQ(BaselineJpegSize(jpeg), std::make_pair(200, 200));
    EXPECT_EQ(DecodeQRCode(file), c.Bytes);
  }
}

// Both file writers must throw before creating their file. The bitmap function still accepts 2953
// bytes, as version 40: 177 modules plus the 8-module quiet zone.
TEST(QRCode, DataTooLongRaisesAndWritesNoFile) {
  TTempDir dir;
  const std::string tooLong(2954, 'x');  // version 40 at level L holds 2953 bytes
  EXPECT_THROW(QRCodeToJPEGFile(tooLong, dir.File("a.jpg"), 200, 200), std::runtime_error);
  EXPECT_THROW(QRCodeToPDFFile("T", tooLong, "S", dir.File("a.pdf")), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.jpg")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.pdf")));
  TBitmap bitmap;
  EXPECT_NO_THROW(QRCodeToModuleBitmap(std::string(2953, 'x'), bitmap));
  EXPECT_EQ(bitmap.Width, 177 + 8);
}

// Checks the document information, the A4 page size, exactly one embedded image, and that the
// title and subject appear as visible text.
TEST(QRCode, PdfIsOneA4PageWithTitleSubjectAndOnePicture) {
  if (!HaveTool("pdfinfo") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir dir;
  const std::string file = dir.File("code.pdf");
  QRCodeToPDFFile("QR-Code f\u00FCr Zugangspunkt", "http://srv01:8082/Lager/", "http://srv01:8082/Lager/", file);
  const std::string info = RunCommand("pdfinfo -enc UTF-8 '" + file + "'");
  EXPECT_NE(info.find("Title:           QR-Code f\u00FCr Zugangspunkt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Subject:         http://srv01:8082/Lager/\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          HALVARDT\u00AE GmbH\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         KESTREL+\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  // "pdfimages -list" prints two header lines and then one line per image, so one image means
  // three line ends.
  const std::string images = RunCommand("pdfimages -list '" + file + "'");
  // One 200 x 200 RGB picture kept as JPEG (DCT).
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 3) << images;
  EXPECT_NE(images.find("image     200   200  rgb     3   8  jpeg"), std::string::npos) << images;
  const std::string text = RunCommand("pdftotext -enc UTF-8 -layout '" + file + "' -");
  EXPECT_NE(text.find("QR-Code f\u00FCr Zugangspunkt"), std::string::npos) << text;
  EXPECT_NE(text.find("http://srv01:8082/Lager/"), std::string::npos) << text;
  // The picture inside decodes to the data.
  if (HaveTool("zbarimg")) {
    // -j writes DCT images out as JPEG files named after the given prefix with a three-digit
    // index, so the first one is img-000.jpg.
    RunCommand("pdfimages -j '" + file + "' '" + dir.File("img") + "'");
    EXPECT_EQ(DecodeQRCode(dir.File("img-000.jpg")), "http://srv01:8082/Lager/");
  }
}

// The folder "missing" is never created, so the save fails; the call must throw and leave no file.
TEST(QRCode, PdfThatCannotBeSavedRaises) {
  TTempDir dir;
  EXPECT_THROW(QRCodeToPDFFile("T", "1", "S", dir.File("missing/code.pdf")), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing/code.pdf")));
}

}  // namespace
