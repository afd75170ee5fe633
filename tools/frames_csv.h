// The snapshot tool's tables of numbers: the frames CSV (one row a vertex, in
// the columns asked for), the faces CSV (one row a face) and the check's
// lines. The column names are kept here so that the command line can refuse
// an unknown one before anything is drawn or written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame_diagnostics.h"
#include "vertex.h"

namespace snapshot {

enum class Column {
  Index,
  PositionX, PositionY, PositionZ,
  NormalX, NormalY, NormalZ,
  BinormalX, BinormalY, BinormalZ,
  TangentX, TangentY, TangentZ,
  U, V,
  Handedness,
  StoredTangentX, StoredTangentY, StoredTangentZ, StoredTangentW,
  AngleNormalBinormal, AngleNormalTangent, AngleBinormalTangent, Skew,
  Finite, Faces, MirroredFaces, DegenerateFaces, Seam, Flagged,
  FileTangentX, FileTangentY, FileTangentZ, FileTangentW, FileTangentAngle, FileTangentWAgrees,
};

// The columns a frames CSV has when none are asked for.
std::vector<Column> DefaultColumns();

// Reads a comma-separated list of column and group names into `columns`, in
// the order given. False when a name is unknown or the list is empty;
// `refused` then holds the name (empty for an empty list).
bool ParseColumns(const std::string& list, std::vector<Column>* columns, std::string* refused);

// Whether any of the columns is read from the file's own tangents.
bool NeedsFileTangents(const std::vector<Column>& columns);

// The names --help lists: every column and group, grouped.
const char* ColumnHelp();

// vertices and diagnostics: one entry a vertex; fileTangents: null or four
// floats a vertex. %.9g gives every float back to the same bits when read,
// but a NaN, which is "nan" whatever its sign and payload (they differ from
// processor to processor); flags are 0 or 1.
bool WriteFramesTable(FILE* file, const std::vector<Column>& columns, const TangentVertex* vertices,
                      const FrameDiagnostics& diagnostics, const float* fileTangents);
bool WriteFacesTable(FILE* file, const FrameDiagnostics& diagnostics);

// The check's lines, for a person and a build log alike.
void PrintCheck(FILE* out, const FrameCheck& check, bool hasFileTangents, float toleranceDegrees);

}  // namespace snapshot
