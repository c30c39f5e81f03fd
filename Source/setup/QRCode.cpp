/*
 * Encodes text as a QR symbol and turns it into a module bitmap, a scaled grey bitmap, JPEG bytes,
 * a JPEG file, or a one-page A4 PDF with title, subject and picture. Each output is built on the
 * previous one: QRCodeToModuleBitmap feeds QRCodeToBitmap, which feeds QRCodeToJPEG, which feeds
 * the file and PDF writers. Failures of the encoder, the JPEG library or libharu become
 * std::runtime_error, and a partly written output file is removed.
 */
#include "setup/QRCode.h"

#include <hpdf.h>
#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <qrcodegen/qrcodegen.hpp>
#include <stdexcept>

#include "host/ProjectDef.h"
#include "host/TextEncoding.h"

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

namespace {

// White modules added on each side of the symbol.
constexpr int kQuietZone = 4;
constexpr int kFileQuality = 50;
constexpr int kPdfPictureQuality = 90;  // the encoder's usual default; the printed code stays crisp
constexpr int kPdfPictureSize = 200;

// The 45 characters of QR alphanumeric mode; lower-case letters are not among them.
bool IsAlphanumeric(char32_t aCode) {
  static const std::u32string kSet = U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  return kSet.find(aCode) != std::u32string::npos;
}

// One segment for the whole text, in the narrowest mode that holds all of it. Scanners read byte mode
// without an ECI as ISO-8859-1 or guess UTF-8, so UTF-8 is only used when ISO-8859-1 cannot say it.
QrSegment WholeTextSegment(const std::string& aData) {
  std::u32string codes = Utf8ToCodePoints(aData);
  auto all = [&codes](auto aTest) { return std::all_of(codes.begin(), codes.end(), aTest); };
  if (all([](char32_t c) { return c >= U'0' && c <= U'9'; })) return QrSegment::makeNumeric(aData.c_str());
  if (all(IsAlphanumeric)) return QrSegment::makeAlphanumeric(aData.c_str());
  std::vector<uint8_t> bytes;
  // Each code below 0x100 becomes one ISO-8859-1 byte, so "é" is the single byte 0xE9 instead of
  // its two UTF-8 bytes.
  if (all([](char32_t c) { return c < 0x100; })) {
    for (char32_t c : codes) bytes.push_back(static_cast<uint8_t>(c));
  } else {
    bytes.assign(aData.begin(), aData.end());
  }
  return QrSegment::makeBytes(bytes);
}

QrCode EncodeSymbol(const std::string& aData) {
  try {
    // Low error correction, any version 1 to 40, the mask chosen by the library, and no raising of
    // the correction level when space is left over.
    return QrCode::encodeSegments({WholeTextSegment(aData)}, QrCode::Ecc::LOW, 1, 40, -1, false);
  } catch (const qrcodegen::data_too_long&) {
    throw std::runtime_error("The data is too long for a QR code");
  }
}

struct TJpegCompressor {
  tjhandle Handle = tjInitCompress();
  ~TJpegCompressor() {
    if (Handle) tjDestroy(Handle);
  }
};

struct TJpegBuffer {
  unsigned char* Data = nullptr;
  ~TJpegBuffer() { tjFree(Data); }
};

std::string EncodeJpeg(const TBitmap& aBitmap, int aQuality) {
  TJpegCompressor compressor;
  if (!compressor.Handle) throw std::runtime_error("The JPEG encoder could not be created");
  // Three colour components, so the picture is an RGB image wherever it is embedded.
  std::vector<unsigned char> rgb;
  rgb.reserve(aBitmap.Pixels.size() * 3);
  // Each grey value is repeated for R, G and B.
  for (uint8_t grey : aBitmap.Pixels) rgb.insert(rgb.end(), {grey, grey, grey});
  TJpegBuffer buffer;
  unsigned long size = 0;
  // Pitch 0 means rows are packed at width times 3 bytes; 4:4:4 keeps full colour resolution.
  if (tjCompress2(compressor.Handle, rgb.data(), aBitmap.Width, 0, aBitmap.Height, TJPF_RGB, &buffer.Data, &size,
                  TJSAMP_444, aQuality, 0) != 0)
    throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(compressor.Handle));
  return std::string(reinterpret_cast<const char*>(buffer.Data), size);
}

void WriteBytes(const std::string& aFileName, const std::string& aBytes) {
  {
    std::ofstream file(aFileName, std::ios::binary | std::ios::trunc);
    if (file && file.write(aBytes.data(), static_cast<std::streamsize>(aBytes.size())).flush()) return;
  }
  std::error_code ignored;
  std::filesystem::remove(aFileName, ignored);
  throw std::runtime_error("Cannot write file \"" + aFileName + "\"");
}

// libharu reports errors through a C callback, which must not throw: it records the first one.
struct TPdfError {
  HPDF_STATUS Code = HPDF_OK;
  HPDF_STATUS Detail = 0;
};

void RecordPdfError(HPDF_STATUS aCode, HPDF_STATUS aDetail, void* aUser) {
  auto* error = static_cast<TPdfError*>(aUser);
  // Only the first error is kept; later ones are ignored.
  if (error->Code == HPDF_OK) *error = {aCode, aDetail};
}

class TPdfDocument {
 public:
  // fError is declared before fDoc, so it already exists when HPDF_New receives its address.
  TPdfDocument() : fDoc(HPDF_New(RecordPdfError, &fError)) {
    if (!fDoc) throw std::runtime_error("The PDF document could not be created");
  }
  ~TPdfDocument() { HPDF_Free(fDoc); }
  TPdfDocument(const TPdfDocument&) = delete;
  TPdfDocument& operator=(const TPdfDocument&) = delete;

  HPDF_Doc Get() const { return fDoc; }
  bool Failed() const { return fError.Code != HPDF_OK; }
  // Raises the first error libharu reported since the document was created.
  void Check(const char* aStep) const {
    if (fError.Code == HPDF_OK) return;
    char text[128];
    std::snprintf(text, sizeof(text), "PDF error 0x%04X (%u) while %s", static_cast<unsigned>(fError.Code),
                  static_cast<unsigned>(fError.Detail), aStep);
    throw std::runtime_error(text);
  }

 private:
  TPdfError fError;
  HPDF_Doc fDoc;
};

void ShowLine(HPDF_Page aPage, float aX, float aY, const std::string& aText) {
  HPDF_Page_BeginText(aPage);
  HPDF_Page_MoveTextPos(aPage, aX, aY);
  HPDF_Page_ShowText(aPage, Utf8ToWindows1252(aText).c_str());
  HPDF_Page_EndText(aPage);
}

}  // namespace

// Negative sizes become 0, and every pixel is set to aFill.
void TBitmap::SetSize(int aWidth, int aHeight, uint8_t aFill) {
  Width = std::max(aWidth, 0);
  Height = std::max(aHeight, 0);
  Pixels.assign(static_cast<size_t>(Width) * Height, aFill);
}

void QRCodeToModuleBitmap(const std::string& aData, TBitmap& aBitmap) {
  QrCode symbol = EncodeSymbol(aData);
  int size = symbol.getSize();
  // For example, a version 1 symbol of 21 modules gives a 29 by 29 bitmap; dark modules are set to
  // 0 over the fill.
  aBitmap.SetSize(size + 2 * kQuietZone, size + 2 * kQuietZone);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (symbol.getModule(x, y))
        aBitmap.Pixels[static_cast<size_t>(y + kQuietZone) * aBitmap.Width + x + kQuietZone] = 0;
}

void QRCodeToBitmap(const std::string& aData, TBitmap& aBitmap, int aHeight, int aWidth) {
  TBitmap modules;
  QRCodeToModuleBitmap(aData, modules);
  aBitmap.SetSize(aWidth, aHeight);
  const int n = modules.Width;
  const double scale =
      aBitmap.Width < aBitmap.Height ? static_cast<double>(aBitmap.Width) / n : static_cast<double>(aBitmap.Height) / n;
  // The min keeps side within the bitmap whatever the rounding.
  const int side = std::min({static_cast<int>(n * scale), aBitmap.Width, aBitmap.Height});
  // Nearest neighbour: every module stays a solid block.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      aBitmap.Pixels[static_cast<size_t>(y) * aBitmap.Width + x] = modules.Pixel(x * n / side, y * n / side);
}

std::string QRCodeToJPEG(const std::string& aData, int aHeight, int aWidth, int aQuality) {
  TBitmap bitmap;
  QRCodeToBitmap(aData, bitmap, aHeight, aWidth);
  // A zero size, and a negative one, which SetSize turned into 0, is rejected before the encoder
  // sees it.
  if (bitmap.Width == 0 || bitmap.Height == 0) throw std::runtime_error("A JPEG picture needs a size above 0");
  return EncodeJpeg(bitmap, aQuality);
}

void QRCodeToJPEGFile(const std::string& aData, const std::string& aFileName, int aHeight, int aWidth) {
  WriteBytes(aFileName, QRCodeToJPEG(aData, aHeight, aWidth, kFileQuality));
}

void QRCodeToPDFFile(const std::string& aTitle, const std::string& aData, const std::string& aSubject,
                     const std::string& aFileName) {
  const std::string picture = QRCodeToJPEG(aData, kPdfPictureSize, kPdfPictureSize, kPdfPictureQuality);
  TPdfDocument pdf;
  HPDF_Doc doc = pdf.Get();
  // WinAnsiEncoding matches the Windows-1252 conversion applied to every text below.
  HPDF_SetCurrentEncoder(doc, "WinAnsiEncoding");
  HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, Utf8ToWindows1252(aTitle).c_str());
  HPDF_SetInfoAttr(doc, HPDF_INFO_SUBJECT, Utf8ToWindows1252(aSubject).c_str());
  HPDF_SetInfoAttr(doc, HPDF_INFO_AUTHOR, Utf8ToWindows1252(Project().Company->Name).c_str());
  HPDF_SetInfoAttr(doc, HPDF_INFO_CREATOR, Utf8ToWindows1252(Project().Product->Name).c_str());
  HPDF_Page page = HPDF_AddPage(doc);
  // 595 by 842 points is A4.
  HPDF_Page_SetWidth(page, 595);
  HPDF_Page_SetHeight(page, 842);
  // Helvetica has the metrics of Arial and is one of the fonts every PDF reader has.
  HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
  HPDF_Page_SetFontAndSize(page, font, 12);
  HPDF_Page_SetTextLeading(page, 12);
  HPDF_Page_SetLineWidth(page, 0.1f);
  // PDF coordinates start at the bottom left: the title sits above the picture (y 60 to 260) and
  // the subject below it.
  ShowLine(page, 45, 270, aTitle);
  ShowLine(page, 45, 50, aSubject);
  pdf.Check("writing the text");
  HPDF_Image image = HPDF_LoadJpegImageFromMem(doc, reinterpret_cast<const HPDF_BYTE*>(picture.data()),
                                               static_cast<HPDF_UINT>(picture.size()));
  // A null image means libharu rejected the JPEG bytes.
  if (!image) throw std::runtime_error("The QR code picture could not be added to the PDF");
  // One picture pixel per point, with the lower left corner at (20, 60).
  HPDF_Page_DrawImage(page, image, 20, 60, kPdfPictureSize, kPdfPictureSize);
  pdf.Check("drawing the picture");
  // Failed also catches errors reported after the last Check, including those raised while saving.
  if (HPDF_SaveToFile(doc, aFileName.c_str()) != HPDF_OK || pdf.Failed()) {
    std::error_code ignored;
    std::filesystem::remove(aFileName, ignored);
    throw std::runtime_error("Cannot write file \"" + aFileName + "\"");
  }
}
