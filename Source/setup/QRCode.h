// QR codes for setting handhelds up: the symbol of a text (error correction L, the smallest version,
// the whole text in one mode), drawn as a bitmap, written as a JPEG picture or as a printable A4 PDF.
// Plain routines without shared state: any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit grey picture, rows top to bottom; 0 is black, 255 white.
struct TBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // Width * Height

  void SetSize(int aWidth, int aHeight, uint8_t aFill = 255);
  uint8_t Pixel(int aX, int aY) const { return Pixels[static_cast<size_t>(aY) * Width + aX]; }
};

// The symbol of aData (UTF-8), one pixel per module, with a white quiet zone of 4 modules on every side.
// Raises std::runtime_error when the data does not fit into version 40 at level L.
void QRCodeToModuleBitmap(const std::string& aData, TBitmap& aBitmap);
// A white aWidth x aHeight bitmap with the symbol scaled into its top-left square.
void QRCodeToBitmap(const std::string& aData, TBitmap& aBitmap, int aHeight, int aWidth);
// The baseline JPEG bytes of a QRCodeToBitmap picture, at aQuality (1 to 100).
std::string QRCodeToJPEG(const std::string& aData, int aHeight, int aWidth, int aQuality);
// Writes a QRCodeToBitmap picture as a JPEG file at quality 50; nothing is written when encoding fails.
void QRCodeToJPEGFile(const std::string& aData, const std::string& aFileName, int aHeight, int aWidth);
// Writes a one-page A4 PDF: the title above the 200 x 200 picture of the code, the subject below it.
// Raises std::runtime_error on any failure, leaving no file behind.
void QRCodeToPDFFile(const std::string& aTitle, const std::string& aData, const std::string& aSubject,
                     const std::string& aFileName);
