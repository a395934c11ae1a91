#include "matrixcode/M01Reader.h"

#include <algorithm>

#include "core/Trace.h"
#include "matrixcode/DiagnosticImage.h"

namespace {

constexpr const char* kLeftEdgesSwitch = "M01Reader.FuzzySquareRecognition.LeftEdges";
constexpr const char* kRawRectsSwitch = "M01Reader.FuzzySquareRecognition.Rectangles.raw";
constexpr const char* kCookedRectsSwitch = "M01Reader.FuzzySquareRecognition.Rectangles.cooked";

// A picture of the whole page at factor 1 into slot; false when the zoom fails.
bool zoomWholePage(MatrixImage& page, std::unique_ptr<DiagnosticImage>& slot) {
  slot = std::make_unique<DiagnosticImage>();
  if (slot->zoom(page, PixRect(0, 0, page.width - 1, page.height - 1), 1)) return true;
  slot.reset();
  return false;
}

// Saves the picture of slot under the switch and empties the slot.
bool saveAndDrop(std::unique_ptr<DiagnosticImage>& slot, const char* name, const char* keyword) {
  const bool saved = slot->save(keyword, name, "bmp");
  slot.reset();
  return saved;
}

std::string idText(const M01SearchSpace::NodeId& id) {
  std::string text = "(";
  for (size_t i = 0; i < id.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(id[i]);
  }
  return text + ")";
}

}  // namespace

// ---- candidates -------------------------------------------------------------

bool M01MeshConsts::prepareMrkCands(const std::vector<PixRect>& rects) {
  TRACE_SCOPE("M01MeshConsts::prepareMrkCands");
  for (const PixRect& r : rects) {
    RefPtr<MrkCand> cand(new MrkCand());
    cand->rect = r;
    candIndex.add(r.x0, r.y0, cand.get());
    cands.push_back(cand);
  }
  return true;
}

bool M01MeshConsts::sampleMeshConsts() {
  TRACE_SCOPE("M01MeshConsts::sampleMeshConsts");
  std::vector<RefPtr<MrkCand>> neighbours;
  for (const RefPtr<MrkCand>& cand : cands) {
    const PixRect& r = cand->rect;
    // One net step is (3, -1) marker sizes: the upper-right neighbour.
    const int64_t s = std::max(r.width(), r.height()) + int64_t{1};
    const int64_t xFrom = r.x1 + 3 * s, xTo = r.x1 + 6 * s;
    const int64_t yFrom = r.y0 - (5 * s) / 2, yTo = r.y0;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    neighbours.clear();
    candIndex.selectFromArea(clamp(xFrom), clamp(xTo), clamp(yFrom), clamp(yTo), neighbours);
    TRACE("(%d,%d): %d in (%d..%d, %d..%d)", r.x0, r.y0, static_cast<int>(neighbours.size()), clamp(xFrom), clamp(xTo),
          clamp(yFrom), clamp(yTo));
  }
  return true;
}

// ---- search space -------------------------------------------------------------

M01SearchSpace::NodeId appendedCopy(const M01SearchSpace::NodeId& id, uint32_t k) {
  M01SearchSpace::NodeId copy = id;
  copy.push_back(k);
  return copy;
}

M01SearchSpace::M01SearchSpace(M01Reader& owner) : reader(owner) {
  strategies.push_back(SpatialStrategie{1.0f, 0});
  designs.push_back(Design{1.0f, 0, 1});
}

bool M01SearchSpace::expandNode(const NodeId& node) {
  TRACE_SCOPE("M01SearchSpace::expandNode");
  TRACE("node=%s(%d)", idText(node).c_str(), static_cast<int>(node.size()));
  return expandRoot(node);
}

bool M01SearchSpace::expandRoot(const NodeId& id) {
  TRACE_SCOPE("M01SearchSpace::expandRoot");
  TRACE("n.id.size()=%d", static_cast<int>(id.size()));
  if (!id.empty()) return expandSpatialStrategie(id, 0);
  for (size_t i = 0; i < strategies.size(); ++i) nodes[appendedCopy(id, static_cast<uint32_t>(i))] = strategies[i].weight;
  return true;
}

bool M01SearchSpace::expandSpatialStrategie(const NodeId& id, size_t pathIndex) {
  TRACE_SCOPE("M01SearchSpace::expandSpatialStrategie");
  TRACE("pathIndex=%d, n.size=%d", static_cast<int>(pathIndex), static_cast<int>(id.size()));
  if (pathIndex + 1 < id.size()) return expandDesign(id, pathIndex + 1);
  for (size_t j = 0; j < designs.size(); ++j) nodes[appendedCopy(id, static_cast<uint32_t>(j))] = designs[j].weight;
  return true;
}

bool M01SearchSpace::expandDesign(const NodeId& id, size_t pathIndex) {
  TRACE_SCOPE("M01SearchSpace::expandDesign");
  TRACE("pathIndex=%d, n.size=%d", static_cast<int>(pathIndex), static_cast<int>(id.size()));
  if (pathIndex + 1 < id.size()) {
    TRACE_ERROR("not yet");
    return false;
  }
  if (id.empty() || id[0] >= strategies.size()) {
    TRACE_ERROR("no spatial strategie %d", id.empty() ? -1 : static_cast<int>(id[0]));
    return false;
  }
  const SpatialStrategie& strategy = strategies[id[0]];
  if (strategy.kind != 0) {
    TRACE_ERROR("SpatialStrategie %d not supported", strategy.kind);
    return false;
  }
  std::vector<std::vector<RefPtr<MrkCand>>> groups;
  if (reader.getGroupsOfFuzzyNets(groups)) TRACE_ERROR("Implementation incomplete");
  return false;
}

// ---- reader ---------------------------------------------------------------------

M01Reader::M01Reader(MatrixImage& page) : image(page), searchSpace(*this) {}

void M01Reader::setUpRecognition(FuzzySquares& recognition) {
  recognition.x0 = 0;
  recognition.y0 = 0;
  recognition.width = image.width;
  recognition.height = image.height;
  recognition.lastx = image.width - 1;
  recognition.lasty = image.height - 1;
  recognition.image = &image;
}

bool M01Reader::sampleFuzzySquares(FuzzySquares& recognition) {
  TRACE_SCOPE("M01Reader::sampleFuzzySquares");
  try {
    const bool leftPicture = diagnosticKeywordOn(kLeftEdgesSwitch);
    if (leftPicture && !zoomWholePage(image, recognition.leftEdgePicture)) return false;
    if (recognition.sampleLeftEdges() == -1) return false;
    if (leftPicture && !saveAndDrop(recognition.leftEdgePicture, "tr-left-edges", kLeftEdgesSwitch)) return false;
    if (recognition.sampleUpperEdges() == -1 || recognition.sampleRightEdges() == -1) return false;
    const bool rawPicture = diagnosticKeywordOn(kRawRectsSwitch);
    if (rawPicture && !zoomWholePage(image, recognition.rawRectPicture)) return false;
    if (recognition.sampleLowerEdges() == -1) return false;
    if (rawPicture && !saveAndDrop(recognition.rawRectPicture, "tr-rects-raw", kRawRectsSwitch)) return false;
    const bool cookedPicture = diagnosticKeywordOn(kCookedRectsSwitch);
    if (cookedPicture && !zoomWholePage(image, recognition.selectedRectPicture)) return false;
    if (!recognition.selectBestRects()) return false;
    if (cookedPicture && !saveAndDrop(recognition.selectedRectPicture, "tr-rects-cooked", kCookedRectsSwitch))
      return false;
  } catch (const OutOfRangeException&) {
    // The image's out-of-range mode asked for it; the error text is set.
    return false;
  }
  return true;
}

bool M01Reader::recognizeNet(ProgressInfo*) {
  TRACE_SCOPE("M01Reader::recognizeNet");
  FuzzySquares recognition;
  setUpRecognition(recognition);
  if (!sampleFuzzySquares(recognition)) return false;
  std::vector<PixRect> squares;
  recognition.copyFuzzySquares(squares);
  M01MeshConsts meshConsts(image);
  return meshConsts.prepareMrkCands(squares) && meshConsts.sampleMeshConsts();
}

bool M01Reader::getGroupsOfFuzzyNets(std::vector<std::vector<RefPtr<MrkCand>>>& groups) {
  TRACE_SCOPE("M01Reader::getGroupsOfFuzzyNets");
  (void)groups;
  TRACE("%s", "");
  FuzzySquares recognition;
  setUpRecognition(recognition);
  return sampleFuzzySquares(recognition);
}
