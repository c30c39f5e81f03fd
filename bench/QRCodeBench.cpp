// QR codes as a setup page makes them: the 200 x 200 JPEG file and the printable PDF of an address.
#include <benchmark/benchmark.h>

#include "TestSupport.h"
#include "setup/QRCode.h"

namespace {

const std::string kAddress = "http://srv01:8082/Lager/";

void BM_QRCodeJpegFile(benchmark::State& aState) {
  TTempDir dir;
  for (auto _ : aState) QRCodeToJPEGFile(kAddress, dir.File("code.jpg"), 200, 200);
}
BENCHMARK(BM_QRCodeJpegFile)->Unit(benchmark::kMicrosecond);

void BM_QRCodePdfFile(benchmark::State& aState) {
  TTempDir dir;
  for (auto _ : aState) QRCodeToPDFFile("QR-Code f\u00FCr Zugangspunkt", kAddress, kAddress, dir.File("code.pdf"));
}
BENCHMARK(BM_QRCodePdfFile)->Unit(benchmark::kMicrosecond);

// The largest symbol (version 40) squeezed into the same picture.
void BM_QRCodeJpegLargest(benchmark::State& aState) {
  TTempDir dir;
  const std::string data(2953, 'x');
  for (auto _ : aState) QRCodeToJPEGFile(data, dir.File("code.jpg"), 200, 200);
}
BENCHMARK(BM_QRCodeJpegLargest)->Unit(benchmark::kMicrosecond);

}  // namespace
