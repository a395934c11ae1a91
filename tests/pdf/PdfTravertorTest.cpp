#include "pdf/PdfTravertor.h"

#include <gtest/gtest.h>

#include "core/Trace.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTestSupport.h"

namespace {

class Recorder : public PdfPageTreeTravertor {
 public:
  using PdfPageTreeTravertor::PdfPageTreeTravertor;
  bool enterPages(int32_t nr, const PdfObject&) override { return log += "enter" + std::to_string(nr) + " ", enterResult; }
  bool leavePages(int32_t nr, const PdfObject&) override { return log += "leave" + std::to_string(nr) + " ", true; }
  bool visitPage(int32_t nr, const PdfObject&) override { return log += "page" + std::to_string(nr) + " ", true; }
  std::string log;
  bool enterResult = true;
};

class PdfTravertorTest : public ::testing::Test {
 protected:
  bool open(PdfDocument& doc, const std::map<int, std::string>& objects, const std::string& trailer = "/Root 1 0 R") {
    std::string path = dir_ + "/t" + std::to_string(n_++) + ".pdf";
    writeAll(path, buildPdf(objects, trailer).text);
    return doc.open(path);
  }
  std::string error() const { return traceGetError(); }
  std::string dir_ = scratchDir("travertor");
  int n_ = 0;
};

TEST_F(PdfTravertorTest, PageTreeOrderAndFailures) {
  TRACE_SCOPE("PdfTravertorTest");
  std::map<int, std::string> nested = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 >>"},
                                       {3, "<< /Type /Page >>"},
                                       {4, "<< /Type /Pages /Kids [5 0 R] >>"},
                                       {5, "<< /Type /Page >>"},
                                       {6, "<< /Type /Page >>"}};
  PdfDocument doc;
  ASSERT_TRUE(open(doc, nested));
  Recorder r(doc);
  EXPECT_TRUE(r.travert());
  EXPECT_EQ(r.log, "enter2 page3 enter4 page5 leave4 page6 leave2 ");
  Recorder stop(doc);
  stop.enterResult = false;
  EXPECT_FALSE(stop.travert());
  EXPECT_EQ(stop.log, "enter2 ");

  struct Case {
    std::string pages;
    std::string kid;
    const char* error;
  };
  const Case cases[] = {
      {"<< /Type /Pages /Kids [] >>", "", nullptr},
      {"<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Template >>", "Unexpected object-type Template"},
      {"<< /Type /Pages >>", "", "No Kids key"},
      {"<< /Type /Pages /Kids 3 >>", "", "Kids should be array"},
      {"<< /Type /Pages /Kids [3] >>", "", "expected ObjRef"},
      {"<< /Type /Pages /Kids [3 0 R] >>", "<< /X 1 >>", "No /Type key found"},
      {"<< /Type /Pages /Kids [3 0 R] >>", "<< /Type 1 >>", "Expected literal"},
      {"<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Pages /Kids [2 0 R] >>", "Page tree node 2 met twice"},
      {"<< /Type /Pages /Kids [3 0 R 3 0 R] >>", "<< /Type /Page >>", "Page tree node 3 met twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages + c.kid);
    std::map<int, std::string> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, c.pages}};
    if (!c.kid.empty()) objects[3] = c.kid;
    PdfDocument d;
    ASSERT_TRUE(open(d, objects));
    Recorder rec(d);
    EXPECT_EQ(rec.travert(), c.error == nullptr) << error();
    if (c.error != nullptr) {
      EXPECT_EQ(error().rfind(c.error, 0), 0u) << error();
    } else {
      EXPECT_EQ(rec.log, "enter2 leave2 ");
    }
  }
  for (const char* catalog : {"<< /Type /Catalog >>", "<< /Pages 2 >>"}) {
    PdfDocument d;
    ASSERT_TRUE(open(d, {{1, catalog}, {2, "<< >>"}}));
    Recorder rec(d);
    EXPECT_FALSE(rec.travert());
    EXPECT_TRUE(error().rfind("No /Pages key found", 0) == 0 || error().rfind("Expected object reference", 0) == 0) << error();
  }
}

TEST_F(PdfTravertorTest, NameTrees) {
  TRACE_SCOPE("PdfTravertorTest");
  std::map<int, std::string> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Kids [3 0 R 4 0 R] >>"},
                                        {3, "<< /Names [(a) 1 (b) 5 0 R] >>"},
                                        {4, "<< /Names [<63> (three)] >>"},
                                        {5, "(target of b)"}};
  PdfDocument doc;
  ASSERT_TRUE(open(doc, objects));
  RefPtr<PdfObject> root;
  ASSERT_TRUE(doc.getObjByNr(2, root));
  PdfNameTreeIterator it(doc, root->value);
  ByteBuffer key;
  RefPtr<PdfValue> value;
  bool has = false;
  EXPECT_FALSE(it.nextItem(key, value, has));
  EXPECT_EQ(error().rfind("Iterator was not positioned", 0), 0u);
  std::string seen;
  ASSERT_TRUE(it.firstItem(key, value, has));
  while (has) {
    seen += std::string(reinterpret_cast<const char*>(key.data()), static_cast<size_t>(key.size())) + "=" + value->typeText() + " ";
    ASSERT_TRUE(it.nextItem(key, value, has));
  }
  EXPECT_EQ(seen, "a=Number b=String c=String ");

  struct Case {
    std::string node;
    const char* error;
  };
  const Case cases[] = {
      {"<< /Names [(a) 1 (b)] >>", "Odd number of array items found"},
      {"<< /Names [5 1] >>", "Key must be string"},
      {"<< /Names 5 >>", "Array expected for /Names"},
      {"<< /Kids 5 >>", "Array expected for /Kids"},
      {"<< /Kids [7] >>", "No indirect object"},
      {"<< /Kids [5 0 R] >>", "Name-tree node must be a dictionary"},
      {"<< /Limits [(a) (b)] >>", "Neither /Kids nor /Names in name-tree"},
      {"<< /Kids [6 0 R] >>", "Name-tree node 6 met twice"},
      {"<< /Names [] >>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    std::map<int, std::string> o = objects;
    o[2] = c.node;
    o[6] = "<< /Kids [6 0 R] >>";
    PdfDocument d;
    ASSERT_TRUE(open(d, o));
    RefPtr<PdfObject> node;
    ASSERT_TRUE(d.getObjByNr(2, node));
    PdfNameTreeIterator i(d, node->value);
    bool hasItem = true;
    EXPECT_EQ(i.firstItem(key, value, hasItem), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_EQ(error().rfind(c.error, 0), 0u) << error();
    } else {
      EXPECT_FALSE(hasItem);
    }
  }
}

TEST_F(PdfTravertorTest, References) {
  TRACE_SCOPE("PdfTravertorTest");
  std::map<int, std::string> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "[1 2]"}, {3, "<< /A 1 >>"}};
  PdfDocument doc;
  ASSERT_TRUE(open(doc, objects));
  RefPtr<PdfObject> catalog;
  ASSERT_TRUE(doc.getObjByNr(1, catalog));
  RefPtr<PdfArray> array;
  EXPECT_TRUE(PdfTravertor::getArrayByKey(doc, *catalog->value->lookup("Pages"), array));
  EXPECT_EQ(array->dim, 2);
  EXPECT_FALSE(PdfTravertor::getArrayByKey(doc, *catalog->value, array));
  EXPECT_EQ(error().rfind("Bad tag Dictionary", 0), 0u);
  RefPtr<PdfObject> three;
  ASSERT_TRUE(doc.getObjByNr(3, three));
  RefPtr<PdfValue> v = three->value->lookup("A");
  EXPECT_TRUE(PdfTravertor::dereference(doc, v));
  EXPECT_EQ(v->tag, PdfValue::Number);
  RefPtr<PdfValue> target;
  EXPECT_FALSE(PdfTravertor::dereference(doc, *v, target));
  EXPECT_EQ(error().rfind("No indirect object", 0), 0u);
}

}  // namespace
