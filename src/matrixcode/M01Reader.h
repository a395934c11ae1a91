#pragma once
// Marker-net recognition without the code's scale: every bright square hole
// in a dark frame becomes a marker candidate filed by position, and for each
// candidate the area of its upper-right net neighbour is queried. The search
// space over spatial strategies and designs ends at the design level.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ProgressInfo.h"
#include "core/RefCounted.h"
#include "image/ImagePalette.h"
#include "matrixcode/FuzzySquares.h"
#include "matrixcode/MatrixImage.h"

// A marker candidate: its hole (inclusive corners) and neighbour lists that
// nothing fills yet (plain pointers: the candidates own each other not).
class MrkCand : public RefCounted {
 public:
  PixRect rect;
  std::vector<MrkCand*> neighbours[4];
};

class M01MeshConsts {
 public:
  explicit M01MeshConsts(MatrixImage& page) : image(page) {}

  // One candidate per rectangle, in order; a second candidate at the same
  // upper-left corner is in cands but not in candIndex. Always true.
  bool prepareMrkCands(const std::vector<PixRect>& rects);
  // Queries each candidate's upper-right neighbour window; always true.
  bool sampleMeshConsts();

  MatrixImage& image;
  std::vector<RefPtr<MrkCand>> cands;
  XYObjBase<MrkCand> candIndex;
};

class M01Reader;

class M01SearchSpace {
 public:
  // A node id: one index per level (strategy, design, ...).
  using NodeId = std::vector<uint32_t>;
  struct SpatialStrategie {
    float weight = 0;
    int32_t kind = 0;
  };
  struct Design {
    float weight = 0;
    int32_t first = 0;
    int32_t second = 0;
  };

  explicit M01SearchSpace(M01Reader& owner);

  bool expandNode(const NodeId& node);
  bool expandRoot(const NodeId& id);
  bool expandSpatialStrategie(const NodeId& id, size_t pathIndex);
  bool expandDesign(const NodeId& id, size_t pathIndex);

  std::vector<SpatialStrategie> strategies;
  std::vector<Design> designs;
  std::map<NodeId, float> nodes;
  M01Reader& reader;
};

// A copy of id with k appended.
M01SearchSpace::NodeId appendedCopy(const M01SearchSpace::NodeId& id, uint32_t k);

class M01Reader {
 public:
  // The page must outlive the reader.
  explicit M01Reader(MatrixImage& page);
  M01Reader(const M01Reader&) = delete;
  M01Reader& operator=(const M01Reader&) = delete;

  // Finds the squares and makes marker candidates of them; progress gets no
  // updates. False when a stage, a diagnostic picture or its save fails.
  bool recognizeNet(ProgressInfo* progress);
  bool sampleFuzzySquares(FuzzySquares& recognition);
  // Groups stay empty; the result is that of the square search.
  bool getGroupsOfFuzzyNets(std::vector<std::vector<RefPtr<MrkCand>>>& groups);
  // The recognition over the whole page.
  void setUpRecognition(FuzzySquares& recognition);

  MatrixImage& image;
  M01SearchSpace searchSpace;
};
