/*
 * Turns a PCL 5 byte stream into pixels and result codes, one step per call of interpretNext: a
 * control byte, a character, the PJL text or a whole escape sequence. An escape sequence passes
 * from its family method through readParameter, which leaves the number and its sign in s_, to a
 * command method that acts on them. Raster data is decoded into s_.rows and painted at the cursor
 * s_.x, s_.y, where y counts up from the bottom row, so moving down the page subtracts. Without a
 * page sink nothing is painted, but data bytes are still consumed so that parsing stays in step.
 * Page size, resolution and image configuration set the row lengths and scale that later drawing
 * relies on.
 */
#include "image/pcl/PclInterpreter.h"

#include <algorithm>
#include <cstring>

#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "image/dic/DicImageModifier.h"

namespace {

constexpr int kEsc = 27;
// Parameter values saturate here; no page reaches it.
constexpr int64_t kMaxValue = int64_t{1} << 30;

// Cursor sums are formed in 64 bits and brought back to within 2^30 of zero, so repeated moves
// saturate instead of overflowing the 32-bit fields.
int32_t clampPosition(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kMaxValue, kMaxValue)); }

}  // namespace

// rendering_ is settled here, so a sink given to the image later does not start drawing. The rows
// start at one bit per pixel of the default page: 2480 dots take (2480 + 7) / 8 = 310 bytes.
PclInterpreter::PclInterpreter(PclImage& image) : image_(image), rendering_(image.sink != nullptr) {
  const size_t n = (static_cast<size_t>(s_.pageWidth) + 7) / 8;
  s_.rows[0].assign(n, 0xFF);
  s_.rows[1].assign(n, 0xFF);
  image_.setInterpreter(this);
}

// Withdraws the pointer handed over in the constructor, so the image must still exist at this
// point.
PclInterpreter::~PclInterpreter() { image_.setInterpreter(nullptr); }

// ---- input ------------------------------------------------------------------

int PclInterpreter::getc() {
  uchar c = 0;
  // A missing input and a short read both give -1. Real bytes come back as 0 to 255, so callers
  // test for a negative result.
  if (image_.input == nullptr || image_.input->read(&c, 1) != 1) return -1;
  return c;
}

// Valid after a getc that returned a byte. After -1 nothing was read, and stepping back would
// bring an earlier byte round again.
void PclInterpreter::ungetc() { image_.input->back(1); }

int PclInterpreter::peekc() {
  const int c = getc();
  if (c >= 0) ungetc();
  return c;
}

// The ESC itself is put back, so the next interpretNext starts on a complete sequence. Without an
// ESC the rest of the input is consumed.
void PclInterpreter::skipToEscape() {
  for (int c = getc(); c >= 0; c = getc())
    if (c == kEsc) {
      ungetc();
      return;
    }
}

void PclInterpreter::discard(int64_t n) {
  if (n > 0) pclReadBytes(*image_.input, n);
}

bool PclInterpreter::scaled(int64_t v, int32_t& out) const {
  if (s_.unitDivisor <= 0) return false;
  // The division drops the remainder: 7 units with a divisor of 2 move 3 dots. When the result is
  // false, out is untouched and callers skip the move.
  out = clampPosition(v / s_.unitDivisor);
  return true;
}

// ---- the byte loop ----------------------------------------------------------

int32_t PclInterpreter::interpretNext(void* progress) {
  TRACE_SCOPE("PclInterpreter::interpretNext");
  // The caller repeats this until kEnd, which stands for the end of the input, an unrecognised
  // sequence and a file in another printer language alike; s_.notPcl5 tells the last case apart.
  const int c = getc();
  if (c < 0) return kEnd;
  switch (c) {
    case 9: return kTab;
    case 10: return kLineFeed;
    case 13:
      s_.x = s_.leftOffset;
      return kCarriageReturn;
    case 12:
      // The sink gets the page before the counters rise, so during the call pagesFinished still
      // counts the earlier pages. The counters also rise when nothing is rendered, which lets a
      // pass without a sink count the pages.
      if (rendering_ && image_.sink != nullptr) image_.sink->pclPageDone(image_, progress);
      ++s_.pages;
      ++image_.state.pagesFinished;
      return kFormFeed;
    case kEsc: {
      const int32_t r = interpretEscape();
      return r == kUnrecognised ? kEnd : r;
    }
    default: break;
  }
  // The first '@' met as plain data opens the PJL text, and the byte is put back so that the
  // collected line is complete. Once pjlSkipped is set, '@' is an ordinary character.
  if (c == 0x40 && !s_.pjlSkipped) {
    ungetc();
    return skipPjlLine();
  }
  if (c == ')') {
    // A PCL XL stream starts with its own header line.
    static const char kXl[] = " HP-PCL XL";
    const ByteVec next = pclReadBytes(*image_.input, sizeof kXl - 1);
    // Steps back by the number of bytes really read, which may be under ten near the end of the
    // input. An ordinary ')' can then be drawn below with the following text still unread.
    image_.input->back(static_cast<int32_t>(next.size()));
    if (next.size() == sizeof kXl - 1 && std::memcmp(next.data(), kXl, next.size()) == 0) {
      s_.notPcl5 = true;
      TRACE_ERROR("not a PCL 5 print file (PCL XL)");
      return kEnd;
    }
  }
  glyph(static_cast<uint8_t>(c));
  return kCharacter;
}

// Draws one character and moves the cursor by its advance. A missing font or bitmap leaves the
// cursor where it is.
void PclInterpreter::glyph(uint8_t code) {
  PclFont* font = s_.currentFont;
  if (font == nullptr) return;
  // One lock covers both the bitmap test and the drawing, because another interpreter may be
  // downloading into the same font.
  std::lock_guard<std::mutex> lock(PclFontRegistry::instance().mutex());
  if (!font->hasBitmap(code)) return;
  const uint32_t colour = s_.pixelEncoding == 1 ? 0 : s_.currentColour;
  if (rendering_) s_.drawn = true;
  // Without rendering the page is null but the advance is still applied, so the cursor moves past
  // the character in either mode.
  const int32_t advance = font->drawGlyph(rendering_ ? &image_ : nullptr, s_.x, s_.y, code, colour);
  s_.x = clampPosition(int64_t{s_.x} + advance);
}

int32_t PclInterpreter::skipPjlLine() {
  TRACE_SCOPE("PclInterpreter::skipPjlLine");
  std::string line;
  for (int c = getc(); c >= 0; c = getc()) {
    // Only CR or ESC ends the text, so lines separated by LF alone are gathered as one run. That
    // is why the search below goes on to further ENTER LANGUAGE commands.
    if (c == 13) break;
    if (c == kEsc) {
      ungetc();
      break;
    }
    // Characters after the first 4096 are still consumed but no longer stored, which bounds the
    // memory a long line can take.
    if (line.size() < 4096) line.push_back(static_cast<char>(c));
  }
  s_.pjlSkipped = true;
  // PJL may switch the printer to another language.
  for (size_t at = line.find("ENTER LANGUAGE"); at != std::string::npos; at = line.find("ENTER LANGUAGE", at + 1)) {
    // 14 is the length of "ENTER LANGUAGE". From "ENTER LANGUAGE = POSTSCRIPT" the loops below
    // skip " = " and cut out "POSTSCRIPT". The comparison is exact, so any word other than "PCL"
    // in capitals ends the interpretation.
    size_t p = at + 14;
    while (p < line.size() && (line[p] == ' ' || line[p] == '=')) ++p;
    size_t e = p;
    while (e < line.size() && line[e] != '\n' && line[e] != '\r' && line[e] != ' ') ++e;
    if (line.substr(p, e - p) != "PCL") {
      s_.notPcl5 = true;
      TRACE_ERROR("not a PCL 5 print file (language %s)", line.substr(p, e - p).c_str());
      return kEnd;
    }
  }
  return kCharacter;
}

// Reads the number in front of a command letter and leaves the letter unread. s_.value holds the
// magnitude and s_.sign the form: 0 for '+', 1 for '-', 2 for no sign, 3 for no number. "-12.5X"
// gives sign 1, value 12 and text "12.5". A negative parameter thus reaches the commands as a
// positive value, and those that care must look at s_.sign.
int32_t PclInterpreter::readParameter() {
  int c = getc();
  s_.text.clear();
  int64_t value = 0;
  if (c == '+') {
    s_.sign = 0;
  } else if (c == '-') {
    s_.sign = 1;
  } else if (c >= '0' && c <= '9') {
    s_.sign = 2;
    value = c - '0';
    s_.text.push_back(static_cast<char>(c));
  } else {
    if (c >= 0) ungetc();
    if (c == 0x40) {
      s_.value = 0;
      s_.sign = 2;
      return 0;
    }
    // These letters directly after the group leave s_.value at the previous parameter. The letter
    // is returned, though still unread, so that familyStar can tell "C" without a number from
    // "0C".
    if (c == 'B' || c == 'C' || c == 'S' || c == 'b' || c == 'c' || c == 's') {
      s_.sign = 2;
      return c;
    }
    s_.value = 0;
    s_.sign = 3;
    return 0;
  }
  auto keep = [this](int ch) {
    if (s_.text.size() < 11) s_.text.push_back(static_cast<char>(ch));
  };
  for (c = getc(); c >= 0; c = getc()) {
    if (c >= '0' && c <= '9') {
      // Saturating at every digit keeps the product within 64 bits however many digits follow, and
      // the final cast to 32 bits loses nothing.
      value = std::min(value * 10 + (c - '0'), kMaxValue);
      keep(c);
    } else if (c == '.') {
      // The fraction goes to s_.text and does not change the value: 12.7 counts as 12.
      keep(c);
      // The fraction: every following character below ':'.
      for (c = getc(); c >= 0 && c < ':' && c != kEsc; c = getc()) keep(c);
      if (c >= 0) ungetc();
      break;
    } else {
      ungetc();
      break;
    }
  }
  s_.value = static_cast<int32_t>(value);
  return 0;
}

// ---- escape sequences -------------------------------------------------------

int32_t PclInterpreter::interpretEscape() {
  const int c = getc();
  int32_t code = 1220;
  switch (c) {
    case '%': code = familyPercent(); break;
    case '(': code = familyParenthesis(true); break;
    case ')': code = familyParenthesis(false); break;
    case '*': code = familyStar(); break;
    case '&': code = familyAmpersand(); break;
    case 'E': return kReset;
    default: return kUnrecognised;
  }
  // ESC E and unknown introducers return before this, so familyCode keeps the code of the last
  // sequence that reached a family method. 1220 is the families' own mark for failure and is
  // translated to kUnrecognised for the caller.
  s_.familyCode = code;
  return code == 1220 ? kUnrecognised : code;
}

int32_t PclInterpreter::familyPercent() {
  readParameter();
  const int letter = getc();
  switch (letter) {
    // The data after ESC % # A or B is passed over up to the next ESC. For B that is HP-GL/2
    // drawing, which is not rendered.
    case 'A': case 'a': s_.commandCode = 1218; skipToEscape(); return 1102;
    case 'B': case 'b': s_.commandCode = 1219; skipToEscape(); return 1102;
    // The usual form is ESC %-12345X, read as sign 1 and value 12345. The number is not checked.
    case 'X': s_.commandCode = 1100; return 1102;
    default: return 1220;
  }
}

int32_t PclInterpreter::familyAmpersand() {
  const int group = getc();
  if (group < 0 || std::strchr("bdklnpu", group) == nullptr) return 1220;
  // A lower-case letter announces another command of the same group and a capital ends the
  // sequence. ESC &l1o2A runs O with 1, then A with 2. Commands before an unknown letter have
  // already taken effect when 1220 is returned.
  for (;;) {
    readParameter();
    const int letter = getc();
    if (letter < 0) return 1220;
    const bool lower = isLower(letter);
    bool ends = false;
    const int32_t code = commandAmpersand(group, lower ? letter - 32 : letter, ends);
    if (code == 1900) return 1220;
    s_.commandCode = code;
    if (!lower || ends) return 1106;
  }
}

int32_t PclInterpreter::commandAmpersand(int group, int letter, bool& ends) {
  const int32_t v = s_.value;
  switch (group) {
    case 'b':
      if (letter == 'F') return 1376;
      if (letter == 'M') return 1377;
      break;
    case 'd':
      if (letter == 'D') return 1378;
      if (letter == 0x40) return 1379;
      break;
    case 'k':
      if (letter == 'H') return 1380;
      break;
    case 'l':
      switch (letter) {
        case 'A': pageSize(v); return 1381;
        case 'C': return 1382;
        case 'D': return 1383;
        case 'E': return 1384;
        case 'F': return 1385;
        case 'H': return 1386;
        case 'L': return 1387;
        case 'M': return 1388;
        case 'O':
          // Values 0 to 3 become 600 to 603 and anything else 604. The sides of the page are not
          // exchanged here but when pageSize next makes the raster, so an orientation sent before
          // the page size applies to that page.
          s_.orientation = v >= 0 && v <= 3 ? 600 + v : 604;
          s_.rotated = s_.orientation == 601 && s_.presentation == 3;
          return 1389;
        case 'S': return 1390;
        case 'X': s_.offsetsLocked = true; return 1391;
        // Registration offsets: they move the logical page by decipoints.
        case 'U': return 1397;
        case 'Z': return 1398;
        default: break;
      }
      break;
    case 'n':
      if (letter == 'D') return 1396;
      if (letter == 'W') {
        // The v data bytes must be consumed here, or they would be read as commands. ends stops
        // the sequence even after a lower-case letter.
        discard(v);
        ends = true;
        return 1392;
      }
      skipToEscape();
      ends = true;
      return 1;
    case 'p':
      if (letter == 'C') return 1393;
      if (letter == 'I') return 1394;
      if (letter == 'S') return 1395;
      break;
    case 'u':
      if (letter == 'D') {
        s_.unitsPerInch = v;
        // With 600 units per inch at 300 dots per inch the divisor is 2, so a move of 100 units is
        // 50 dots.
        if (s_.resolution != 0) s_.unitDivisor = v / s_.resolution;
        return 1396;
      }
      break;
    default: break;
  }
  return 1900;
}

int32_t PclInterpreter::familyParenthesis(bool open) {
  int group = getc();
  if (group < 0) return 1220;
  // Only 's' is a group letter here. Any other byte already belongs to the parameter, as the 8 in
  // ESC (8U, and goes back to be read as such.
  if (group != 's') {
    ungetc();
    group = 0;
  }
  for (;;) {
    readParameter();
    const int letter = getc();
    if (letter < 0) return 1220;
    const bool lower = isLower(letter);
    bool ends = false;
    const int32_t code = commandParenthesis(open, group, lower ? letter - 32 : letter, ends);
    if (code == 1900) return 1220;
    s_.commandCode = code;
    if (!lower || ends) return open ? 1103 : 1104;
  }
}

int32_t PclInterpreter::commandParenthesis(bool open, int group, int letter, bool&) {
  const int32_t v = s_.value;
  if (open && group == 's') {
    switch (letter) {
      case 'B': return 1323;
      case 'H': return 1324;
      case 'P': return 1326;
      case 'S': return 1327;
      case 'T': return 1328;
      case 'V': return 1325;
      case 'W': {
        PclFont* font = s_.currentFont;
        if (font == nullptr) {
          // Without a current font the bytes are still taken from the input; left there, they
          // would be interpreted as text and commands.
          discard(v);
        } else {
          // The lock is held while the input is read, since the download changes a font that other
          // interpreters may be drawing with.
          std::lock_guard<std::mutex> lock(PclFontRegistry::instance().mutex());
          font->downloadCharacter(*image_.input, v, s_.characterCode);
        }
        return 1329;
      }
      default: return 1900;
    }
  }
  if (open) {
    static const char kSets[] = "DEFGIJKLMNSU";
    // The position in the table gives the code: D is 1309, E is 1310 and U is 1320. The test for 0
    // is needed because strchr also finds the terminating zero.
    if (const char* at = std::strchr(kSets, letter); at != nullptr && letter != 0) return 1309 + static_cast<int32_t>(at - kSets);
    if (letter == 0x40) return 1322;
    if (letter == 'X') {
      // Selects a font without making one, unlike ESC *c#D. While the result is null, characters
      // draw nothing and downloads are discarded.
      s_.currentFont = PclFontRegistry::instance().find(v);
      return 1321;
    }
    return 1900;
  }
  if (group == 's') {
    switch (letter) {
      case 'B': return 1303;
      case 'P': return 1304;
      case 'S': return 1305;
      case 'T': return 1306;
      case 'V': return 1307;
      case 'W': {
        PclFont* font = s_.currentFont;
        if (font == nullptr) {
          discard(v);
        } else {
          std::lock_guard<std::mutex> lock(PclFontRegistry::instance().mutex());
          font->downloadHeader(*image_.input, v);
        }
        return 1308;
      }
      default: return 1900;
    }
  }
  if (letter == 0x40) return 1302;
  if (letter == 'J') return 1301;
  if (letter == 'X') return 1300;
  return 1900;
}

int32_t PclInterpreter::familyStar() {
  const int group = getc();
  if (group < 0 || std::strchr("bclloprtv", group) == nullptr) return 1220;
  for (;;) {
    const int32_t r = readParameter();
    const int letter = getc();
    if (letter < 0) return 1220;
    const bool lower = isLower(letter);
    bool ends = false;
    const int32_t code = commandStar(group, lower ? letter - 32 : letter, ends, r == letter);
    if (code == 1900) return 1220;
    s_.commandCode = code;
    // A pattern ID may end in a lower-case g with no further command. Without this check the
    // following ESC would be taken for a command letter and end the interpretation.
    if (code == 1338 && lower && peekc() == kEsc) ends = true;
    if (!lower || ends) return 1105;
  }
}

int32_t PclInterpreter::commandStar(int group, int letter, bool&, bool directLetter) {
  const int32_t v = s_.value;
  const int64_t r = s_.resolution;
  int32_t d = 0;
  switch (group) {
    case 'b':
      switch (letter) {
        case 'M': s_.compression = v; return 1330;
        case 'V': transferPlane(v); return 1331;
        case 'W': transferRow(v); return 1332;
        case 'X':
          if (scaled(v, d)) s_.x = clampPosition(s_.sign == 1 ? int64_t{s_.x} - d : int64_t{s_.x} + d);
          return 1333;
        case 'Y':
          if (v == 1) {
            if (rendering_) {
              // A single skipped row is drawn as an empty one from the left offset, with the
              // cursor column put back afterwards. Below 8 bits per pixel a row of zeros leaves
              // the page as it is; at 24 bits it paints the background.
              fillRow(0);
              const int32_t x = s_.x;
              s_.x = s_.leftOffset;
              drawRow(static_cast<int64_t>(s_.rows[0].size()));
              s_.x = x;
              s_.y = clampPosition(int64_t{s_.y} - 1);
            }
          } else {
            // Raster rows skipped: down the page, and the seed row is empty again.
            if (rendering_) fillRow(0);
            s_.y = clampPosition(int64_t{s_.y} - v);
          }
          return 1334;
        default: return 1900;
      }
    case 'c':
      switch (letter) {
        case 'A': if (scaled(v, d)) s_.rectangleWidth = d; return 1335;
        case 'B': if (scaled(v, d)) s_.rectangleHeight = d; return 1336;
        // The result is null when the registry is full, and later downloads are then read and
        // dropped.
        case 'D': s_.currentFont = PclFontRegistry::instance().findOrCreate(v); return 1337;
        case 'E': s_.characterCode = static_cast<uint8_t>(v % 256); return 1337;
        case 'G': s_.patternId = v; s_.currentColour = 0; return 1338;
        // Decipoints are 720 to the inch and a part of a dot counts as a whole one: 100 decipoints
        // at 300 dpi give (30000 + 719) / 720 = 42 dots.
        case 'H': s_.rectangleWidth = clampPosition((v * r + 719) / 720); return 1339;
        case 'P': fillRectangle(v); return 1340;
        case 'Q': return 1341;
        case 'T': s_.offsetsLocked = true; return 1344;
        case 'V': s_.rectangleHeight = clampPosition((v * r + 719) / 720); return 1342;
        case 'W': PclFont::readPattern(*image_.input, v); return 1342;
        case 'X': pictureFrame(true); return 1345;
        case 'Y': pictureFrame(false); return 1346;
        default: return 1900;
      }
    case 'l':
      if (letter == 'O') return 1347;
      if (letter == 'W') return 1348;
      return 1900;
    case 'o':
      if (letter == 'Q') return 1349;
      if (letter == 'W') {
        discard(v);
        return 1350;
      }
      return 1900;
    case 'p':
      switch (letter) {
        case 'P': return 1351;
        case 'R': return 1352;
        case 'X': horizontalPosition(); return 1353;
        case 'Y': verticalPosition(); return 1354;
        default: return 1900;
      }
    case 'r':
      switch (letter) {
        case 'A': if (v == 0) s_.x = s_.leftOffset; return 1355;
        case 'B': if (rendering_) fillRow(0); return 1356;
        case 'C':
          // ESC *rC without a number also returns to uncompressed data and empties the seed row;
          // with a number it changes nothing.
          if (directLetter) {
            s_.compression = 0;
            if (rendering_) fillRow(0);
          }
          return 1357;
        case 'F': s_.presentation = v; return 1358;
        case 'S': return 1359;
        case 'T': return 1360;
        case 'U': simpleColour(); return 1361;
        default: return 1900;
      }
    case 't':
      switch (letter) {
        case 'H': return 1363;
        case 'I': return 1364;
        case 'J': s_.renderAlgorithm = v; return 1366;
        case 'R':
          if (rendering_) setResolution(v);
          return 1362;
        case 'V': return 1365;
        default: return 1900;
      }
    case 'v':
      switch (letter) {
        case 'A':
          if (s_.colourSpace == 0 && s_.renderAlgorithm == 0) s_.colourComponent = static_cast<uint32_t>(v % 256);
          return 1367;
        case 'B':
        case 'C':
          if (s_.colourSpace == 0 && s_.renderAlgorithm == 0)
            s_.colourComponent = (s_.colourComponent << 8) + static_cast<uint32_t>(v % 256);
          return letter == 'B' ? 1368 : 1369;
        case 'I':
          if (s_.colourSpace == 0 && s_.renderAlgorithm == 0) image_.colourTable.at(static_cast<size_t>(v % 256)) = s_.colourComponent;
          return 1370;
        case 'N':
        case 'O': return 1372;
        case 'S': foregroundColour(v); return 1373;
        case 'T': currentPattern(v); return 1374;
        case 'W': configureImageData(v); return 1375;
        default: return 1900;
      }
    default: return 1900;
  }
}

// ---- page set-up and positions ---------------------------------------------

bool PclInterpreter::makeRaster(int32_t width, int32_t height) {
  TRACE_SCOPE("PclInterpreter::makeRaster");
  // The product is formed in 64 bits so that large sides cannot wrap round the limit of 41,943,040
  // pixels. A4 at 600 dpi is 4960 x 7015, about 35 million, and passes; at 1200 dpi it is about
  // 139 million and is refused.
  if (width < 0 || height < 0 || int64_t{width} * height > kMaxPagePixels)
    return TRACE_ERROR("page of %d x %d refused", width, height), false;
  // The page keeps the resolution it is sized at, so that a 600-dpi page
  // goes into a compact image as 600 dpi.
  image_.physicalDimension.setXResolution(s_.resolution, 1);
  image_.physicalDimension.setYResolution(s_.resolution, 1);
  return image_.setSizePal(ImageSize{width, height}, Palette());
}

void PclInterpreter::setRow(int index, size_t n, uint8_t value) { s_.rows[index].assign(n, value); }

// Resets a row to the present background, rasterFill, and keeps its length; setRow is what changes
// the length. For rows[0] this also empties the seed row that compression mode 3 builds on.
void PclInterpreter::fillRow(int index) {
  std::fill(s_.rows[index].begin(), s_.rows[index].end(), s_.rasterFill);
}

void PclInterpreter::setResolution(int32_t v) {
  TRACE_SCOPE("PclInterpreter::setResolution");
  if (v < 1 || v > kMaxResolution) {
    TRACE("raster resolution %d refused", v);
    return;
  }
  if (v == s_.resolution) return;
  const int64_t old = s_.resolution;
  s_.resolution = v;
  // The unit of measure stays what it was in units per inch.
  if (s_.unitsPerInch > 0) s_.unitDivisor = s_.unitsPerInch / v;
  // Printers size the page at the resolution in force: a page set up at
  // the default resolution and then switched is made anew before anything
  // is drawn on it, and the cursor keeps its place on the paper.
  if (s_.drawn) return;
  // The distance from the top must be taken before pageSize replaces pageHeight. On A4 going from
  // 300 to 600 dpi, y = 3406 is 100 rows down; the new height is 7015, so y becomes 7015 - 1 - 200
  // = 6814.
  const int64_t down = int64_t{s_.pageHeight} - 1 - s_.y;
  pageSize(s_.pageSizeCode);
  s_.x = clampPosition(int64_t{s_.x} * v / old);
  s_.y = clampPosition(int64_t{s_.pageHeight} - 1 - down * v / old);
}

void PclInterpreter::pageSize(int32_t v) {
  TRACE_SCOPE("PclInterpreter::pageSize");
  const int64_t r = s_.resolution;
  int64_t a = 0, b = 0;
  if (v != 1 && v != 2 && v != 3 && v != 6 && v != 26 && v != 27 && v != 80 && v != 81 && v != 90 && v != 91 &&
      v != 100) {
    // A code outside the table keeps the page usable: A4, as the default page.
    TRACE("warning: page size %d unknown, A4 used", v);
    v = 26;
  }
  // The code is kept even if the raster is refused below, so that a later change of resolution
  // sizes the same paper.
  s_.pageSizeCode = v;
  switch (v) {
    case 1: a = 21 * r / 2; b = 29 * r / 4; break;
    case 2: a = 11 * r; b = 17 * r / 2; break;
    case 3: a = 14 * r; b = 17 * r / 2; break;
    case 6: a = 17 * r; b = 11 * r; break;
    // a is the long way of the upright page and b its width, in dots. Metric sizes are in tenths
    // of a millimetre, 254 to the inch: at 300 dpi 2970 gives 3507 and 2100 gives 2480.
    // Multiplying first keeps the loss below one dot.
    case 26: a = 2970 * r / 254; b = 2100 * r / 254; break;
    case 27: a = 4200 * r / 254; b = 2970 * r / 254; break;
    case 80: a = 15 * r / 2; b = 31 * r / 8; break;
    case 81: a = 19 * r / 2; b = 33 * r / 8; break;
    case 90: a = 2200 * r / 254; b = 1100 * r / 254; break;
    case 91: a = 2290 * r / 254; b = 1620 * r / 254; break;
    case 100: a = 2500 * r / 254; b = 1760 * r / 254; break;
    default: break;
  }
  int32_t width = static_cast<int32_t>(b), height = static_cast<int32_t>(a);
  if (rendering_) {
    if (s_.orientation == 601) std::swap(width, height);
    // A refused page leaves the former raster, its width and height and the drawn flag as they
    // were.
    if (!makeRaster(width, height)) return;
    s_.drawn = false;
    // Sized for one bit per pixel; simpleColour and configureImageData lengthen the row for other
    // encodings.
    setRow(0, (static_cast<size_t>(width) + 7) / 8, 0);
  }
  s_.pageWidth = width;
  s_.pageHeight = height;
}

void PclInterpreter::pictureFrame(bool width) {
  const int64_t frame = int64_t{s_.value} * s_.resolution / 720;
  if (width) {
    // Centres the frame across the page: 5760 decipoints at 300 dpi are 2400 dots, which on a page
    // of 2480 leaves an offset of 40. A frame as wide as the page or wider keeps the former
    // offset.
    if (s_.pageWidth - frame >= 1) s_.leftOffset = static_cast<int32_t>((s_.pageWidth - frame) / 2);
    s_.x = s_.leftOffset;
  } else {
    if (s_.pageHeight - frame >= 1) s_.topOffset = static_cast<int32_t>((s_.pageHeight - frame) / 2);
    s_.y = s_.topOffset;
  }
}

void PclInterpreter::horizontalPosition() {
  int32_t d = 0;
  if (!scaled(s_.value, d)) return;
  if (s_.sign == 2) {
    // Absolute: from the left edge of the logical page.
    if (rendering_ && s_.rotated) fillRow(0);
    s_.x = d;
  } else {
    // Any sign other than 2 is a relative move. A missing number has sign 3 and value 0, so the
    // cursor stays.
    s_.x = clampPosition(s_.sign == 1 ? int64_t{s_.x} - d : int64_t{s_.x} + d);
    s_.sign = 2;
  }
}

void PclInterpreter::verticalPosition() {
  int32_t d = 0;
  if (!scaled(s_.value, d)) return;
  // An absolute jump across the raster rows starts a new block of graphics, so the seed row is
  // emptied; for rotated graphics the horizontal position does this instead.
  if (s_.sign == 2) {
    // Absolute: rows down from the top of the logical page (y counts up
    // from the bottom row).
    if (rendering_ && !s_.rotated) fillRow(0);
    // On a page 3507 rows high, 100 rows down from the top is y = 3507 - 1 - 100 = 3406.
    s_.y = clampPosition(int64_t{s_.pageHeight} - 1 - d);
  } else {
    // "+" moves down the page, "-" up.
    s_.y = clampPosition(s_.sign == 1 ? int64_t{s_.y} + d : int64_t{s_.y} - d);
    s_.sign = 2;
  }
}

// ---- raster graphics --------------------------------------------------------

int64_t PclInterpreter::decode(int index, int64_t n) {
  // Consumes the n data bytes whether or not they are drawn. The result is the decoded length,
  // which can exceed the row because the modes go on counting past its end; users of the length
  // must limit it.
  if (!rendering_) {
    discard(n);
    return 0;
  }
  ByteVec& row = s_.rows[index];
  switch (s_.compression) {
    case 0: return decodeMode0(row, n);
    case 1: return decodeMode1(row, n);
    case 2: return decodeMode2(row, n);
    case 3: return decodeMode3(row, n);
    default: discard(n); return 0;
  }
}

int64_t PclInterpreter::decodeMode0(ByteVec& row, int64_t n) {
  const ByteVec data = pclReadBytes(*image_.input, n);
  // Bytes beyond the row are dropped. A short transfer leaves the tail as it was, which is why the
  // callers clear the row first.
  const size_t m = std::min(data.size(), row.size());
  std::copy_n(data.begin(), m, row.begin());
  return static_cast<int64_t>(data.size());
}

int64_t PclInterpreter::decodeMode1(ByteVec& row, int64_t n) {
  int64_t pos = 0, used = 0;
  while (used < n) {
    const int count = getc();
    if (count < 0) break;
    ++used;
    // The data comes in pairs of count and value, the value being repeated count + 1 times: 3 and
    // 0xF0 give four bytes of 0xF0. A lone count at the end of the block is dropped rather than
    // paired with a byte of the next command.
    if (used >= n) break;
    const int value = getc();
    if (value < 0) break;
    ++used;
    for (int i = 0; i <= count; ++i, ++pos)
      if (pos < static_cast<int64_t>(row.size())) row[static_cast<size_t>(pos)] = static_cast<uint8_t>(value);
  }
  return pos;
}

int64_t PclInterpreter::decodeMode2(ByteVec& row, int64_t n) {
  std::fill(row.begin(), row.end(), s_.pixelEncoding == 1 ? 0 : 0xFF);
  int64_t pos = 0, used = 0;
  auto put = [&](int value) {
    if (pos < static_cast<int64_t>(row.size())) row[static_cast<size_t>(pos)] = static_cast<uint8_t>(value);
    ++pos;
  };
  while (used < n) {
    const int c = getc();
    if (c < 0) break;
    ++used;
    // PackBits coding: 128 does nothing, a smaller control byte c is followed by c + 1 literal
    // bytes, and a larger one repeats the next byte 257 - c times, so 253 gives four copies.
    if (c == 128) continue;
    if (c < 128) {
      for (int i = 0; i <= c && used < n; ++i) {
        const int b = getc();
        if (b < 0) return pos;
        ++used;
        put(b);
      }
    } else {
      if (used >= n) break;
      const int b = getc();
      if (b < 0) break;
      ++used;
      for (int i = 0; i < 257 - c; ++i) put(b);
    }
  }
  return pos;
}

int64_t PclInterpreter::decodeMode3(ByteVec& row, int64_t n) {
  int64_t offset = 0, used = 0;
  const int64_t size = static_cast<int64_t>(row.size());
  while (used < n) {
    const int d = getc();
    if (d < 0) break;
    ++used;
    // The row still holds the previous one and only differences are sent. The low five bits skip
    // bytes from the end of the last change; 31 means more offset bytes follow, up to the first
    // that is not 255: 31, 255, 4 skip 290 bytes.
    offset += d & 31;
    if ((d & 31) == 31) {
      while (used < n) {
        const int e = getc();
        if (e < 0) return offset;
        ++used;
        offset += e;
        if (e != 255) break;
      }
    }
    // The top three bits hold the number of replaced bytes less one: 0x45 skips 5 bytes and
    // replaces 3.
    const int count = (d >> 5) + 1;
    // Here the whole pixel in which the change begins is cleared first: at offset 7 these are
    // bytes 6 to 8.
    if (s_.pixelEncoding == 24 && s_.renderAlgorithm == 18)
      for (int64_t i = offset - offset % 3; i < offset - offset % 3 + 3; ++i)
        if (i < size) row[static_cast<size_t>(i)] = 0;
    for (int i = 0; i < count && used < n; ++i) {
      const int b = getc();
      if (b < 0) return offset;
      ++used;
      if (offset < size) row[static_cast<size_t>(offset)] = static_cast<uint8_t>(b);
      ++offset;
    }
  }
  return offset;
}

void PclInterpreter::transferRow(int64_t n) {
  if (s_.planes >= 2) {
    // With several planes this command brings the last one. It is merged into rows[0], which is
    // then drawn and emptied for the next row.
    transferPlane(n);
    if (rendering_) {
      drawRow(static_cast<int64_t>(s_.rows[0].size()));
      fillRow(0);
    }
    return;
  }
  const int32_t mode = s_.compression;
  if (mode >= 0 && mode <= 3) {
    int64_t length = 0;
    // Mode 3 must not clear the row, since it is the seed, and it draws the full width because
    // unchanged bytes count too; with n = 0 the previous row is repeated. The other modes start
    // from an empty row and draw only what was decoded.
    if (mode == 3) {
      if (n > 0) decode(0, n);
      length = static_cast<int64_t>(s_.rows[0].size());
    } else {
      if (rendering_) fillRow(0);
      length = decode(0, n);
    }
    if (rendering_) drawRow(length);
  } else {
    discard(n);
  }
  // Steps to the next raster row even when the data was discarded, so that later rows keep their
  // place.
  if (s_.rotated)
    s_.x = clampPosition(int64_t{s_.x} - 1);
  else
    s_.y = clampPosition(int64_t{s_.y} - 1);
}

void PclInterpreter::transferPlane(int64_t n) {
  if (!rendering_ || s_.compression < 0 || s_.compression > 3) {
    discard(n);
    return;
  }
  fillRow(1);
  const int64_t length = std::min<int64_t>(decode(1, n), static_cast<int64_t>(s_.rows[1].size()));
  const int shift = s_.planes - 1;
  // Keeps the shifted bit inside the one byte that rows[0] uses for a pixel here.
  if (shift < 0 || shift > 7) return;
  ByteVec& row0 = s_.rows[0];
  const ByteVec& row1 = s_.rows[1];
  for (int64_t i = 0; i < length; ++i)
    for (int j = 0; j < 8; ++j) {
      // Unpacks bits to bytes with the highest bit leftmost: bit j = 3 of byte i = 2 goes to entry
      // 19. The OR below keeps the bits already set there.
      const size_t at = static_cast<size_t>(8 * i + j);
      if (at >= row0.size()) return;
      row0[at] = static_cast<uint8_t>(row0[at] | (((row1[static_cast<size_t>(i)] >> (7 - j)) & 1) << shift));
    }
}

void PclInterpreter::putPixel(int64_t x, int64_t y, uint32_t colour) {
  // Clips to the raster itself, so callers may pass points off the page. The drawn flag is set for
  // pixels that land, and from then on a new resolution no longer remakes the page.
  if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
  s_.drawn = true;
  image_.rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = colour;
}

void PclInterpreter::drawRow(int64_t length) {
  const ByteVec& row = s_.rows[0];
  length = std::clamp<int64_t>(length, 0, static_cast<int64_t>(row.size()));
  const int64_t x = s_.x, y = s_.y;
  const int32_t e = s_.pixelEncoding;
  // Below 8 bits per pixel each set bit paints 0 and each clear bit leaves the page alone, so rows
  // can overlay earlier drawing. Bit k = 2 of byte 1 lands at x + 10, or 10 rows down when
  // rotated.
  if (e < 8) {
    for (int64_t j = 0; j < length; ++j) {
      const uint8_t byte = row[static_cast<size_t>(j)];
      if (byte == 0) continue;
      for (int k = 0; k < 8; ++k)
        if (byte & (0x80 >> k)) {
          if (s_.rotated)
            putPixel(x, y - 8 * j - k, 0);
          else
            putPixel(x + 8 * j + k, y, 0);
        }
    }
    return;
  }
  // Whole bytes per pixel, highest first: at 24 bits 0x12, 0x34, 0x56 become 0x123456. The loop
  // condition leaves out an incomplete last pixel. Unlike above, background values are painted
  // too.
  const int64_t d = (e + 7) / 8;
  for (int64_t p = 0; (p + 1) * d <= length; ++p) {
    uint32_t value = 0;
    for (int64_t i = 0; i < d; ++i) value = (value << 8) | row[static_cast<size_t>(d * p + i)];
    if (s_.rotated)
      putPixel(x, y - p, value);
    else
      putPixel(x + p, y, value);
  }
}

void PclInterpreter::fillRectangle(int32_t v) {
  if (!rendering_ || v > 5) return;
  // The fill replaces the current colour, so it also affects characters drawn afterwards in
  // encodings other than 1.
  s_.currentColour = v == 1 ? 255 : 0;
  uint32_t colour = s_.currentColour;
  if (s_.pixelEncoding == 1) colour = s_.currentColour > 254 ? 0xFFFFFF : 0;
  s_.drawn = true;
  // The cursor is the top left corner and the rectangle runs right and down: y = 100 with a height
  // of 10 covers rows 91 to 100. The limits must be clipped here because the loops write to the
  // raster directly, without putPixel.
  const int64_t x0 = std::max<int64_t>(s_.x, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{s_.x} + s_.rectangleWidth, image_.width);
  const int64_t y1 = std::min<int64_t>(int64_t{s_.y} + 1, image_.height);
  const int64_t y0 = std::max<int64_t>(int64_t{s_.y} - s_.rectangleHeight + 1, 0);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) image_.rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = colour;
}

void PclInterpreter::simpleColour() {
  // The value carries no sign, so 3 and -3 are told apart by s_.sign. A colour space other than 0
  // also makes the colour component commands in commandStar do nothing.
  const int32_t v = s_.value;
  if (v == 1) {
    s_.colourSpace = 1;
    s_.planes = 1;
    s_.pixelEncoding = 1;
  } else if (v == 3 && s_.sign != 1) {
    s_.defaultPaletteWanted = true;
    s_.colourSpace = 3;
    s_.planes = 3;
    s_.pixelEncoding = 3;
  } else if (v == 3) {
    s_.defaultPaletteWanted = false;
    s_.colourSpace = -3;
    s_.planes = 3;
    s_.pixelEncoding = 3;
    // The planes are unpacked to one byte per pixel, so the row needs a byte for every dot of the
    // page width.
    setRow(0, static_cast<size_t>(std::max(s_.pageWidth, 0)), 0);
    setRow(1, static_cast<size_t>(std::max(s_.pageWidth, 0)), 0);
    fillRow(0);
  }
}

void PclInterpreter::configureImageData(int64_t n) {
  // All n bytes are taken before anything is checked, so a short or unknown configuration still
  // leaves the input at the next command.
  const ByteVec data = pclReadBytes(*image_.input, n);
  // Fewer than three bytes say nothing complete.
  if (data.size() < 3) return;
  if (data[0] == 0 || data[0] == 2) s_.defaultPaletteWanted = true;
  if (data[0] == 1) s_.defaultPaletteWanted = false;
  const int32_t bits = data[2];
  const size_t width = static_cast<size_t>(std::max(s_.pageWidth, 0));
  const ImageSize size{static_cast<int32_t>(image_.width), static_cast<int32_t>(image_.height)};
  switch (data[1]) {
    case 0:
      s_.planes = bits;
      s_.pixelEncoding = bits;
      if (rendering_) image_.setSizePal(size, Palette());
      if (bits == 3) {
        s_.pixelEncoding = 1;
        image_.initPalette();
      }
      if (rendering_) {
        setRow(0, width, 0);
        fillRow(0);
      }
      break;
    case 1:
      s_.rasterFill = 0;
      // Other bit counts keep the former pixel encoding.
      if (bits == 1 || bits == 2 || bits == 4 || bits == 8) s_.pixelEncoding = bits;
      if (rendering_) {
        image_.setSizePal(size, Palette());
        setRow(0, width, 0);
      }
      s_.planes = 1;
      break;
    case 2:
      s_.planes = 3;
      s_.pixelEncoding = 3;
      s_.rasterFill = 0;
      if (rendering_) {
        image_.setSizePal(size, Palette());
        setRow(0, width, 0);
      }
      break;
    case 3:
      s_.pixelEncoding = 24;
      s_.rasterFill = 255;
      if (rendering_) {
        image_.setSizePal(size, Palette());
        // Three bytes per pixel on a white background, because drawRow paints every pixel of a
        // 24-bit row.
        setRow(0, 3 * width, 255);
      }
      break;
    default: break;
  }
  // Must come after the switch, where setSizePal gives the image an empty palette.
  if (s_.defaultPaletteWanted) image_.initPalette();
}

void PclInterpreter::foregroundColour(int32_t v) {
  s_.currentColour = image_.colourTable.at(static_cast<size_t>(v % 256));
  // Outside 24-bit encoding a table entry of 0 is taken as 0xFFFFFF.
  if (s_.pixelEncoding != 24 && s_.currentColour == 0) s_.currentColour = 0xFFFFFF;
}

void PclInterpreter::currentPattern(int32_t v) {
  if (v == 0) {
    const int c = getc();
    if (c == kEsc) ungetc();
    s_.currentColour = 0;
  } else if (v >= 2 && v <= 4) {
    s_.currentColour = 0;
  } else {
    s_.currentColour = 0xFFFFFF;
  }
}

// ---- the page sink ------------------------------------------------------------

PclDicPageSink::PclDicPageSink(DicImage& image) : modifier_(std::make_unique<DicImageModifier>(image)) {}

// Defined here, where DicImageModifier is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
PclDicPageSink::~PclDicPageSink() = default;

bool PclDicPageSink::pclPageDone(PclImage& image, void* context) {
  // The context is the progress pointer given to interpretNext and is cast unchecked, so callers
  // must pass a ProgressInfo or null. One modifier serves the sink for its whole life, so
  // successive pages go through the same object.
  modifier_->addPage(image, static_cast<const ProgressInfo*>(context));
  return true;
}
