#pragma once
// Small PDF files written by the tests themselves, with correct tables.
#include <cstdio>
#include <map>
#include <string>

#include "pdf/PdfFixtures.h"

struct PdfBuild {
  std::string text;
  std::map<int, long> offsets;
  long xref = 0;
};

// Objects by number; the table lists 0 .. highest number, missing ones free.
inline PdfBuild buildPdf(const std::map<int, std::string>& objects, const std::string& trailer, const std::string& header = "%PDF-1.4\n",
                         const char* eol = " \n") {
  PdfBuild b;
  b.text = header;
  int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
  for (const auto& [nr, body] : objects) {
    b.offsets[nr] = static_cast<long>(b.text.size());
    b.text += std::to_string(nr) + " 0 obj\n" + body + "\nendobj\n";
  }
  b.xref = static_cast<long>(b.text.size());
  b.text += "xref\n0 " + std::to_string(size) + "\n";
  char line[32];
  for (int nr = 0; nr < size; ++nr) {
    auto it = b.offsets.find(nr);
    if (it != b.offsets.end())
      std::snprintf(line, sizeof line, "%010ld 00000 n%s", it->second, eol);
    else
      std::snprintf(line, sizeof line, "0000000000 65535 f%s", eol);
    b.text += line;
  }
  b.text += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" + std::to_string(b.xref) + "\n%%EOF\n";
  return b;
}

inline std::map<int, std::string> onePageObjects() {
  return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R >>"}};
}
