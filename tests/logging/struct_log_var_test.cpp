/*
 * Checks the structure that CreateStructLogVar builds from a SignalInfo: its field table, the
 * matrices that describe each signal, and its time and block name members. The fixture holds the
 * backing arrays of one two-signal description, and its builder methods hand out SignalInfo values
 * that point into those arrays, so a test can change an array and then create. Created structures
 * collect on the list in set_, which TearDown frees before it looks for leaked blocks. Tests
 * therefore do not free what they create.
 */
#include <gtest/gtest.h>

#include <string>

#include "log_test_support.h"
#include "logging/struct_log_var.h"

namespace kivra::internal {
namespace {

// Narrows each 16-bit code to one char, so it suits ASCII text only. With nCols 0 the loop does
// not run, re is not read, and the result is an empty string.
std::string CharText(const MatrixData& m) {
  std::string s;
  for (int32_t j = 0; j < m.nCols; ++j) s += static_cast<char>(test::ElementAt<uint16_t>(m.re, j));
  return s;
}

class StructVar : public test::LogSetFixture {
 protected:
  // The order matters: structures still on the list would count as leaked, so they are freed
  // before the count. The list head is cleared so that nothing run later, such as the base
  // TearDown, can reach the freed structures.
  void TearDown() override {
    FreeStructLogVarList(set_.structLogVarList);
    set_.structLogVarList = nullptr;
    EXPECT_EQ(LeakedBlocks(), 0);
    test::LogSetFixture::TearDown();
  }
  StructLogVar* Create(const SignalInfo& si, uint8_t logTime = 0, const char* blockName = nullptr) {
    return CreateStructLogVar(&info_, 0, 1, 0.1, &status_, "s", logTime, 0, 1, 0.1, &si, blockName);
  }

  // Describes two signals, a scalar and a 2 x 3 matrix. dims_ is a flat list shared out by
  // numDims_: the scalar takes {1}, the matrix takes {2, 3}, and 2 * 3 gives its width of 6.
  int32_t widths_[2] = {1, 6};
  int32_t numDims_[2] = {1, 2};
  int32_t dims_[3] = {1, 2, 3};
  uint8_t varDims_[2] = {0, 0};
  uint16_t now_[3] = {1, 2, 3};
  // One pointer per entry of dims_, not per signal. The matching curSize_ entry is the byte size
  // of the integer pointed to, 2 for uint16_t.
  const void* cur_[3] = {&now_[0], &now_[1], &now_[2]};
  int32_t curSize_[3] = {2, 2, 2};
  const char* labels_[2] = {"first", ""};
  const char* blocks_[2] = {"A/b", nullptr};
  const char* states_[2] = {"x", "y"};
  uint8_t cross_[2] = {1, 0};
  // One style per element across both signals, 1 + 6 = 7 entries. The scalar takes the 1 and the
  // matrix takes 2 to 7.
  int32_t plot_[7] = {1, 2, 3, 4, 5, 6, 7};

  // Sets what both kinds of description share. The value initialization leaves titles, plot
  // styles, block names, state names and titleLengths null until a caller fills them in.
  SignalInfo Base() {
    SignalInfo si{};
    si.numSignals = 2;
    si.widths = widths_;
    si.numDims = numDims_;
    si.dims = dims_;
    si.isVarDims = varDims_;
    si.currSigDims = cur_;
    si.currSigDimsSize = curSize_;
    si.labels = labels_;
    return si;
  }
  SignalInfo WithTitles() {
    SignalInfo si = Base();
    si.titles = "abc";
    si.plotStyles = plot_;
    return si;
  }
  SignalInfo WithBlocks() {
    SignalInfo si = Base();
    si.blockNames = blocks_;
    si.stateNames = states_;
    si.crossMdlRef = cross_;
    return si;
  }
};

TEST_F(StructVar, FieldTableFollowsTheDescriptionGiven) {
  struct Case {
    bool blocks;
    bool varDims;
    int32_t fields;
    const FieldName* table;
  };
  // A variable-size signal adds one field in both families: 5 becomes 6 with titles, and 6 becomes
  // 7 with block names.
  const Case cases[] = {{false, false, 5, kFixedTitleFieldNames},
                        {false, true, 6, kVarDimsTitleFieldNames},
                        {true, false, 6, kFixedBlockFieldNames},
                        {true, true, 7, kVarDimsBlockFieldNames}};
  for (const Case& c : cases) {
    // Only the matrix changes kind, the scalar stays fixed. The flag must be set before Create,
    // which reads it through si.isVarDims.
    varDims_[1] = c.varDims ? 1 : 0;
    const SignalInfo si = c.blocks ? WithBlocks() : WithTitles();
    StructLogVar* v = Create(si);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->signals.numActiveFields, c.fields) << c.blocks << c.varDims;
    // Compares addresses, so the structure has to point at the shared table itself; a copy with
    // equal contents would not pass.
    EXPECT_EQ(v->signals.fieldNames, c.table) << c.blocks << c.varDims;
    EXPECT_EQ(v->signals.logValueDimensions, c.varDims ? 1 : 0);
    LogVar* second = SignalValuesAt(v->signals, 1);
    ASSERT_NE(second, nullptr);
    if (c.varDims) {
      // The variable-size signal records its sizes; the other one gets an empty buffer.
      ASSERT_NE(second->valueDims, nullptr);
      EXPECT_NE(second->valueDims->data, nullptr);
      ASSERT_NE(v->signals.values->valueDims, nullptr);
      EXPECT_EQ(v->signals.values->valueDims->data, nullptr);
      EXPECT_EQ(v->signals.values->valueDims->nCols, 0);
    } else {
      EXPECT_EQ(second->valueDims, nullptr);
    }
  }
}

TEST_F(StructVar, DescriptiveMatricesPerSignal) {
  StructLogVar* v = Create(WithTitles());
  ASSERT_NE(v, nullptr);
  const SignalsStruct& s = v->signals;
  EXPECT_EQ(s.numSignals, 2);
  EXPECT_STREQ(s.values->name, "values");
  // dimensions: a 1 x nDims row of the sizes
  EXPECT_STREQ(s.dimensions[1].name, "dimensions");
  EXPECT_EQ(s.dimensions[1].nRows, 1);
  EXPECT_EQ(s.dimensions[1].nCols, 2);
  EXPECT_EQ(test::ElementAt<double>(s.dimensions[1].re, 0), 2.0);
  EXPECT_EQ(test::ElementAt<double>(s.dimensions[1].re, 1), 3.0);
  // plotStyle: the signal's shape and its share of the styles
  const MatrixData& plot = s.plotStyles[1];
  EXPECT_EQ(plot.nCols, 6);
  EXPECT_EQ(plot.nDims, 2);
  EXPECT_EQ(plot.dims[0], 2);
  EXPECT_EQ(plot.dims[1], 3);
  // The matrix's share starts after the scalar's single style, so element 0 is plot_[1] = 2 and
  // element 5 is plot_[6] = 7. The int32_t styles are stored as doubles.
  EXPECT_EQ(test::ElementAt<double>(plot.re, 0), 2.0);
  EXPECT_EQ(test::ElementAt<double>(plot.re, 5), 7.0);
  // labels: text as 16-bit codes, an empty label is 0 x 0
  EXPECT_EQ(s.labels[0].matClass, kMatClassChar);
  EXPECT_EQ(s.labels[0].elementSize, 2U);
  EXPECT_EQ(CharText(s.labels[0]), "first");
  EXPECT_EQ(s.labels[1].nRows, 0);
  EXPECT_EQ(s.labels[1].nCols, 0);
  // without title lengths every signal carries the whole text
  EXPECT_EQ(CharText(s.titles[0]), "abc");
  EXPECT_EQ(CharText(s.titles[1]), "abc");
}

TEST_F(StructVar, TitleLengthsSplitTheTitles) {
  SignalInfo si = WithTitles();
  // The titles are cut from "abc" one after another: length 1 gives "a", and the next 2 characters
  // give "bc".
  const int32_t lengths[] = {1, 2};
  si.titleLengths = lengths;
  StructLogVar* v = Create(si);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(CharText(v->signals.titles[0]), "a");
  EXPECT_EQ(CharText(v->signals.titles[1]), "bc");
}

TEST_F(StructVar, ReferencedModelFlagsAreLogicalDoubles) {
  StructLogVar* v = Create(WithBlocks());
  ASSERT_NE(v, nullptr);
  const MatrixData& m = v->signals.crossMdlRef[0];
  EXPECT_STREQ(m.name, "inReferencedModel");
  EXPECT_EQ(m.matClass, kMatClassDouble);
  EXPECT_EQ(m.logicalFlag, kLogicalFlag);
  EXPECT_EQ(test::ElementAt<double>(m.re, 0), 1.0);
  EXPECT_EQ(CharText(v->signals.blockNames[0]), "A/b");
  // The second block name is a null pointer, which must give an empty matrix and not a failure.
  EXPECT_EQ(v->signals.blockNames[1].nCols, 0);
  EXPECT_EQ(CharText(v->signals.stateNames[1]), "y");
}

TEST_F(StructVar, TimeMemberByFormat) {
  StructLogVar* noTime = Create(WithTitles(), 0);
  ASSERT_NE(noTime, nullptr);
  EXPECT_STREQ(noTime->time->name, "time");
  EXPECT_EQ(noTime->time->nRows, 0);
  EXPECT_EQ(noTime->time->re, nullptr);
  EXPECT_EQ(noTime->time->matClass, kMatClassDouble);

  StructLogVar* withTime = Create(WithTitles(), 1, "Plant/Pack");
  ASSERT_NE(withTime, nullptr);
  EXPECT_GT(withTime->time->nRows, 0);
  EXPECT_NE(withTime->time->re, nullptr);
  EXPECT_EQ(withTime->numActiveFields, 3);
  EXPECT_EQ(CharText(*withTime->blockName), "Plant/Pack");
  EXPECT_STREQ(withTime->name, "rt_s");
  // New structures go to the tail: the first one created stays the head, and the second hangs from
  // its next pointer.
  EXPECT_EQ(set_.structLogVarList, noTime);
  EXPECT_EQ(noTime->next, withTime);
  EXPECT_EQ(set_.logVarList, nullptr);  // members are not listed
}

}  // namespace
}  // namespace kivra::internal
