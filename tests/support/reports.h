// Checks the chain of message boxes a failure leaves: each box's caption is
// the message and its text names the file, the function and a source line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <standin/testing.h>

struct ExpectedReport {
  std::string message;
  std::string file;
  std::string function;
};

// The line of a report's text, or -1 when the text is not a report of
// `expected` (the line itself is whatever the reporting statement's is).
inline int ReportLine(const standin::MessageBoxRecord& box, const ExpectedReport& expected) {
  const std::string head = "ERROR: " + expected.message + "\n\nFile: " + expected.file +
                           "\nFunction: " + expected.function + "\nLine: ";
  if (box.text.compare(0, head.size(), head) != 0 || box.text.back() != '\n') return -1;
  const std::string digits = box.text.substr(head.size(), box.text.size() - head.size() - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

// Takes the recorded boxes and compares them, in order, with `expected`.
inline void ExpectReports(const std::vector<ExpectedReport>& expected) {
  const std::vector<standin::MessageBoxRecord> boxes = standin::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), expected.size()) << "first box: " << (boxes.empty() ? "none" : boxes[0].text);
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].caption, expected[i].message) << "box " << i;
    EXPECT_GT(ReportLine(boxes[i], expected[i]), 0) << "box " << i << ": " << boxes[i].text;
    EXPECT_EQ(boxes[i].owner, nullptr) << "box " << i;
    EXPECT_EQ(boxes[i].type, static_cast<UINT>(MB_OK)) << "box " << i;
  }
}

inline const ExpectedReport kNormalsReport{
    "Failed in MyComputeNormals()\nPossible Errors - Locking Index/Vertex Bufs, Calc Normals Algorithm", ".\\draw",
    "MyComputeNormals"};
inline const ExpectedReport kTangentsReport{
    "Failed in MyComputeTangent()\nPossible Errors - Locking Index/Vertex Bufs, Calc Tangent Algorithm", ".\\draw",
    "MyComputeTangents"};

// the sphere builder's three reports, and LoadMesh's own at the end of a chain
inline const ExpectedReport kSphereCreateReport{"Error Creating Mesh", ".\\xsphere", "BuildSphereMesh"};
inline const ExpectedReport kSphereIndexLockReport{"Error Locking Mesh Index Buffer", ".\\xsphere",
                                                   "BuildSphereMesh"};
inline const ExpectedReport kSphereVertexLockReport{"Error Locking Mesh Vertex Buffer", ".\\xsphere",
                                                    "BuildSphereMesh"};
inline const ExpectedReport kLoadMeshReport{"Failed in LoadMesh()", ".\\draw", "LoadMesh"};
