// Writes a rendered M01 code page as an 8-bit PGM (black spots on white),
// for fixture and seed scripts:
//   m01_render_page OUT.pgm PAYLOADBYTES SPOTSIZE SPOTGAP QUIETZONE
// The payload is PAYLOADBYTES bytes of a fixed pseudo-random sequence.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "matrixcode/M01TestRenderer.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s OUT.pgm PAYLOADBYTES SPOTSIZE SPOTGAP QUIETZONE\n", argv[0]);
    return 2;
  }
  const int bytes = std::atoi(argv[2]);
  m01test::RenderParams params;
  params.spotSize = std::atoi(argv[3]);
  params.spotGap = std::atoi(argv[4]);
  params.quietZone = std::atoi(argv[5]);
  if (bytes < 1 || bytes > 262144 || params.quietZone < 0 || params.quietZone > 1000) {
    std::fprintf(stderr, "parameters out of range\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(1000 + bytes));
  ByteVec payload(static_cast<size_t>(bytes));
  for (auto& b : payload) b = static_cast<uchar>(rng());
  m01test::RenderedCode code;
  std::string why;
  if (!m01test::renderM01(payload, params, code, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "P5\n" << code.page.width << " " << code.page.height << "\n255\n";
  for (int y = 0; y < code.page.height; ++y)
    for (int x = 0; x < code.page.width; ++x) out.put(code.page.getPixel(x, y) == 0 ? '\0' : '\xFF');
  return out ? 0 : 1;
}
