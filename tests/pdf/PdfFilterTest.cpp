/*
 * Checks how PdfObject::uncompressStream decodes a stream in place. Each case is written out as
 * object text, parsed by PdfParser and decoded, then the stream's bytes or the start of the error
 * text are compared. A table covers filter chains, parameter shapes and predictors, and the later
 * tests cover typed error records, the output limit and agreement with qpdf. The output limit is a
 * static shared by the whole process, so the test that lowers it has to put it back.
 */
#include "pdf/PdfDecompressor.h"

#include <gtest/gtest.h>

#include <cryptopp/zlib.h>

#include <string>

#include "core/Trace.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFixtures.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfTestSupport.h"

namespace {

// The source pumps all its input inside its constructor (the true argument), so out is complete
// when the statement ends. Crypto++ hands ownership of the compressor and sink to the object they
// are attached to, hence no delete here.
std::string deflate(const std::string& data) {
  std::string out;
  CryptoPP::StringSource(data, true, new CryptoPP::ZlibCompressor(new CryptoPP::StringSink(out)));
  return out;
}

// /Length is taken from the data itself, and the text is passed as a pointer pair, so zero bytes
// in compressed data do not cut it short. A parse failure is recorded with EXPECT, since ASSERT
// needs a void function; the pointer may then be null, so callers should test it.
RefPtr<PdfObject> streamObject(const std::string& dict, const std::string& data) {
  std::string text = "1 0 obj << " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj";
  PdfParser parser;
  RefPtr<PdfObject> object;
  int error = 0;
  EXPECT_NE(parser.object(text.c_str(), text.c_str() + text.size(), object, error), nullptr) << traceGetError();
  return object;
}

std::string bytesOf(const PdfObject& object) { return std::string(object.stream->bytes.begin(), object.stream->bytes.end()); }

// Encodes rows the PNG way: a tag byte, then the row. With tag 2 each byte is the difference
// modulo 256 from the byte above, the first row counting from zeros: 01 00 10 02 followed by 01 00
// 20 04 stores the second row as 00 00 10 02. Other tags leave the bytes as they are, which is
// right for tag 0 and enough for a tag that must be refused. The list must not be empty and the
// rows must have equal length.
std::string upRows(const std::vector<std::string>& rows, uint8_t tag = 2) {
  std::string out;
  std::string prev(rows.at(0).size(), '\0');
  for (const std::string& row : rows) {
    out += static_cast<char>(tag);
    for (size_t i = 0; i < row.size(); ++i) out += static_cast<char>(tag == 2 ? row[i] - prev[i] : row[i]);
    prev = row;
  }
  return out;
}

// dict is placed before the /Length key that streamObject adds, so it must not carry its own.
struct FilterCase {
  std::string dict;
  std::string data;
  bool ok;
  std::string result;  // decoded bytes, or the start of the error text
};

TEST(PdfFilter, DecodesAndRefuses) {
  TRACE_SCOPE("PdfFilterTest");
  const std::string text = "The quick brown fox";
  // The lengths are given because the rows contain zero bytes, at which a plain C string would
  // end.
  const std::vector<std::string> rows = {std::string("\x01\x00\x10\x02", 4), std::string("\x01\x00\x20\x04", 4),
                                         std::string("\x02\x01\x00\x00", 4)};
  const std::string table = rows[0] + rows[1] + rows[2];
  // A single filter name goes with one dictionary, an array of names with an array of equal size.
  // The row's tag, not the predictor number, picks the row decoding: 10 and 12 both accept rows
  // tagged 2, and 12 accepts tag 0. With 4 columns a scanline is 1 + 4 bytes, so 14 bytes do not
  // divide. With 10 columns of 1 bit it is 1 + 2 bytes, and the second row adds up to 0x61 + 0x63
  // = 0xC4 and 0x62 + 0x64 = 0xC6.
  const FilterCase cases[] = {
      {"", "raw bytes", true, "raw bytes"},
      {"/Filter /FlateDecode", deflate(text), true, text},
      {"/Filter [/FlateDecode /FlateDecode]", deflate(deflate(text)), true, text},
      {"/Filter /ASCIIHexDecode", "41>", false, "Filter ASCIIHexDecode not yet supported"},
      {"/Filter [/FlateDecode] /DecodeParms []", deflate(text), false, "Arity mismatch between names(1) and parms(0)"},
      {"/Filter /FlateDecode /DecodeParms [<< /Predictor 12 >>]", deflate(text), false, "dictionary expected"},
      {"/Filter [/FlateDecode] /DecodeParms [5]", deflate(text), false, "dictionary expected"},
      {"/Filter [/FlateDecode] /DecodeParms << >>", deflate(text), false, "Array of parameter-dictionaries expected"},
      {"/Filter [5]", deflate(text), false, "Literal expected"},
      {"/Filter 5", deflate(text), false, "Bad type(2) for Filter-key"},
      {"/Filter /FlateDecode", "not zlib", false, "Zlib-Decompression failed"},
      {"/Filter /FlateDecode /DecodeParms << /Predictor (x) >>", deflate(text), false, "Number expected"},
      {"/Filter /FlateDecode /DecodeParms << /Columns 4 /Predictor 12 >>", deflate(upRows(rows)), true, table},
      {"/Filter /FlateDecode /DecodeParms << /Columns 4 /Predictor 10 >>", deflate(upRows(rows)), true, table},
      {"/Filter /FlateDecode /DecodeParms << /Columns 4 /Predictor 12 >>", deflate(upRows(rows, 0)), true, table},
      {"/Filter /FlateDecode /DecodeParms << /Columns 4 /Predictor 12 >>", deflate(upRows(rows, 5)), false, "Png-Tag 5 not supported"},
      {"/Filter /FlateDecode /DecodeParms << /Columns 4 /Predictor 2 /BitsPerComponent 3 >>", deflate(text), false,
       "TIFF predictor with 3 bits per component not supported"},
      {"/Filter /FlateDecode /DecodeParms << /Columns 4 /Predictor 12 >>", deflate(std::string(14, '\2')), false,
       "Data(14 bytes) not properly divided into scanlines of length 5"},
      {"/Filter /FlateDecode /DecodeParms << /Columns 10 /BitsPerComponent 1 /Predictor 12 >>", deflate("\2ab\2cd"), true, "ab\xC4\xC6"},
      {"/Filter /FlateDecode /DecodeParms << /Columns -4 /Predictor 12 >>", deflate("\2ab"), false, "Invalid row"},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.dict);
    RefPtr<PdfObject> object = streamObject(c.dict, c.data);
    ASSERT_TRUE(object);
    // Kept to prove that a refused stream still holds its undecoded bytes.
    std::string before = bytesOf(*object);
    EXPECT_EQ(object->uncompressStream(), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytesOf(*object), c.result);
    } else {
      // rfind with position 0 is a starts-with test, because the error text may go on after the
      // expected part.
      EXPECT_EQ(std::string(traceGetError()).rfind(c.result, 0), 0u) << traceGetError();
      EXPECT_EQ(bytesOf(*object), before);
    }
  }
}

TEST(PdfFilter, UnsupportedPredictorsLeaveTheirRecord) {
  TRACE_SCOPE("PdfFilterTest");
  // 0 and -1 lie below the known predictors, 3 and 9 in the gap between 2 and 10. The data is
  // valid zlib, so the refusal comes from the predictor alone.
  for (int predictor : {0, -1, 3, 9}) {
    RefPtr<PdfObject> object = streamObject("/Filter /FlateDecode /DecodeParms << /Predictor " + std::to_string(predictor) + " /Colors 1 /Columns 4 >>", deflate("abcd"));
    EXPECT_FALSE(object->uncompressStream());
    // The typed record is looked up here, not the error text, so a caller can tell an unsupported
    // predictor from a damaged stream.
    PdfDocumentError* e = PdfDocumentError::find();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->describe().toString(), "UnsupportedPredictor");
  }
  RefPtr<PdfObject> noStream = streamObject("", "");
  // Leaves an object whose dictionary is intact but which has no stream to decode.
  noStream->stream.reset();
  EXPECT_FALSE(noStream->uncompressStream());
  EXPECT_EQ(std::string(traceGetError()).rfind("No stream", 0), 0u);
}

TEST(PdfFilter, OutputIsBounded) {
  TRACE_SCOPE("PdfFilterTest");
  // The checks below are EXPECTs, which do not return early, so a failing one still reaches the
  // line that restores the limit.
  size_t saved = PdfDecompressor::maxOutput;
  PdfDecompressor::maxOutput = 1 << 20;
  // 8 MiB of zeros shrink to a small stream, so the refusal depends on the decoded size against
  // the 1 MiB limit and not on the input size.
  std::string bomb = deflate(std::string(8 << 20, '\0'));
  RefPtr<PdfObject> object = streamObject("/Filter /FlateDecode", bomb);
  EXPECT_FALSE(object->uncompressStream());
  EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed", 0), 0u);
  // Exactly 1048576 bytes, the limit itself, must still pass: the bound is inclusive.
  RefPtr<PdfObject> fits = streamObject("/Filter /FlateDecode", deflate(std::string(1 << 20, 'a')));
  EXPECT_TRUE(fits->uncompressStream());
  PdfDecompressor::maxOutput = saved;
  EXPECT_EQ(PdfDecompressor::maxOutput, PdfDecompressor::kDefaultMaxOutput);
}

}  // namespace

// Every PNG row filter and TIFF predictor 2, encoded by a script of ours and
// decoded by qpdf and by the Flate filter: both give the samples.
TEST(PdfFilter, PredictorsAgreeWithQpdf) {
  TRACE_SCOPE("PdfFilterTest");
  std::string dir = scratchDir("predictors");
  ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/fixtures/pdf_predictor_streams.py' '" + dir +
                         "'").c_str()),
            0);
  std::vector<std::string> names = readLines(dir + "/cases.txt");
  // Without this count an empty or shortened list would let the loop pass with little or nothing
  // tested.
  ASSERT_EQ(names.size(), 8u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string parms = readText(dir + "/" + name + ".parms");
    std::string data = readText(dir + "/" + name + ".z");
    std::string raw = readText(dir + "/" + name + ".raw");
    std::string dict = "/Filter /FlateDecode /DecodeParms " + parms;
    std::map<int, std::string> objects = onePageObjects();
    // qpdf needs a whole document, so the stream is added as object 9 to a one-page file; our
    // parser gets the same dictionary and data as a bare object.
    objects[9] = "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    std::string path = dir + "/" + name + ".pdf";
    writeAll(path, buildPdf(objects, "/Root 1 0 R").text);
    // Both decoders are held against the script's raw samples, so a mistake in the encoder shows
    // up as well. If qpdf fails, its missing output does not match raw.
    EXPECT_EQ(runCommand("qpdf --show-object=9 --filtered-stream-data '" + path + "' 2>/dev/null"), raw);
    RefPtr<PdfObject> object = streamObject(dict, data);
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->uncompressStream()) << traceGetError();
    EXPECT_EQ(bytesOf(*object), raw);
  }
}
