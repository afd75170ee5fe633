// The snapshot tool's tables of numbers (see frames_csv.h).
#include "frames_csv.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace snapshot {
namespace {

// Turns column names into lists of columns and writes the vertex table, the face table and the
// check's summary. ParseColumns looks each name up in kColumns and kGroups; the resulting list
// then drives WriteFramesTable, which takes its header from NameOf and its values from Cell.
// Groups and the test for file tangents depend on the order of the Column enum, so moving an
// enumerator changes what they cover. The table writers stop at the first failed write and return
// false, leaving the partly written output to the caller.
struct Named {
  const char* name;
  Column column;
};

// every column by its header name, in the order "all" lists them
const Named kColumns[] = {
    {"index", Column::Index},
    {"position_x", Column::PositionX}, {"position_y", Column::PositionY}, {"position_z", Column::PositionZ},
    {"normal_x", Column::NormalX}, {"normal_y", Column::NormalY}, {"normal_z", Column::NormalZ},
    {"binormal_x", Column::BinormalX}, {"binormal_y", Column::BinormalY}, {"binormal_z", Column::BinormalZ},
    {"tangent_x", Column::TangentX}, {"tangent_y", Column::TangentY}, {"tangent_z", Column::TangentZ},
    {"u", Column::U}, {"v", Column::V},
    {"handedness", Column::Handedness},
    {"stored_tangent_x", Column::StoredTangentX}, {"stored_tangent_y", Column::StoredTangentY},
    {"stored_tangent_z", Column::StoredTangentZ}, {"stored_tangent_w", Column::StoredTangentW},
    {"angle_normal_binormal", Column::AngleNormalBinormal}, {"angle_normal_tangent", Column::AngleNormalTangent},
    {"angle_binormal_tangent", Column::AngleBinormalTangent}, {"skew", Column::Skew},
    {"finite", Column::Finite}, {"faces", Column::Faces}, {"mirrored_faces", Column::MirroredFaces},
    {"degenerate_faces", Column::DegenerateFaces}, {"seam", Column::Seam}, {"flagged", Column::Flagged},
    {"file_tangent_x", Column::FileTangentX}, {"file_tangent_y", Column::FileTangentY},
    {"file_tangent_z", Column::FileTangentZ}, {"file_tangent_w", Column::FileTangentW},
    {"file_tangent_angle", Column::FileTangentAngle}, {"file_tangent_w_agrees", Column::FileTangentWAgrees},
};

// groups, each a run of kColumns from `first` to `last`
struct Group {
  const char* name;
  Column first;
  Column last;
};
// A run goes by the order of the Column enum, both ends included, so a column put between two ends
// joins that group by itself. "all" stops at Flagged: the file's own tangents have to be asked for
// by name, as not every mesh has them.
const Group kGroups[] = {
    {"default", Column::Index, Column::V},
    {"all", Column::Index, Column::Flagged},
    {"diagnostics", Column::Handedness, Column::Flagged},
    {"file", Column::FileTangentX, Column::FileTangentWAgrees},
    {"position", Column::PositionX, Column::PositionZ},
    {"normal", Column::NormalX, Column::NormalZ},
    {"binormal", Column::BinormalX, Column::BinormalZ},
    {"tangent", Column::TangentX, Column::TangentZ},
    {"stored_tangent", Column::StoredTangentX, Column::StoredTangentW},
    {"file_tangent", Column::FileTangentX, Column::FileTangentW},
    {"angles", Column::AngleNormalBinormal, Column::Skew},
};

// The empty string is returned for a column without an entry in kColumns, which would leave its
// header cell blank; a new enumerator needs an entry there.
const char* NameOf(Column column) {
  for (const Named& named : kColumns) {
    if (named.column == column) return named.name;
  }
  return "";
}

// Works because the enumerators are consecutive: "position" runs from 1 to 3 and adds three
// columns. It appends, so what the list already holds stays in front.
void AddRun(Column first, Column last, std::vector<Column>* columns) {
  for (int c = static_cast<int>(first); c <= static_cast<int>(last); ++c) columns->push_back(static_cast<Column>(c));
}

// A NaN's sign and payload are not the same on every processor (x86's
// default NaN has its sign bit set, ARM's has not), so every NaN is written
// as "nan"; every other float as %.9g, which reads back to its bits.
bool Float(FILE* file, float value) {
  if (std::isnan(value)) return std::fputs("nan", file) >= 0;
  return std::fprintf(file, "%.9g", static_cast<double>(value)) > 0;
}
// Also takes the bool flags, which convert to 0 or 1.
bool Whole(FILE* file, long value) { return std::fprintf(file, "%ld", value) > 0; }

// Writes one value without a separator; the commas and line ends are the caller's. False means
// that the write failed or the column has no case.
bool Cell(FILE* file, Column column, long index, const TangentVertex& v, const VertexDiagnostics& d,
          const float* fileTangent) {
  switch (column) {
    case Column::Index: return Whole(file, index);
    case Column::PositionX: return Float(file, v.position.x);
    case Column::PositionY: return Float(file, v.position.y);
    case Column::PositionZ: return Float(file, v.position.z);
    case Column::NormalX: return Float(file, v.normal.x);
    case Column::NormalY: return Float(file, v.normal.y);
    case Column::NormalZ: return Float(file, v.normal.z);
    case Column::BinormalX: return Float(file, v.binormal.x);
    case Column::BinormalY: return Float(file, v.binormal.y);
    case Column::BinormalZ: return Float(file, v.binormal.z);
    case Column::TangentX: return Float(file, v.tangent.x);
    case Column::TangentY: return Float(file, v.tangent.y);
    case Column::TangentZ: return Float(file, v.tangent.z);
    case Column::U: return Float(file, v.u);
    case Column::V: return Float(file, v.v);
    case Column::Handedness: return Float(file, d.handedness);
    case Column::StoredTangentX: return Float(file, d.storedTangent.x);
    case Column::StoredTangentY: return Float(file, d.storedTangent.y);
    case Column::StoredTangentZ: return Float(file, d.storedTangent.z);
    // The stored tangent's w is the handedness itself, so this column and "handedness" show the
    // same number.
    case Column::StoredTangentW: return Float(file, d.handedness);
    case Column::AngleNormalBinormal: return Float(file, d.angleNormalBinormal);
    case Column::AngleNormalTangent: return Float(file, d.angleNormalTangent);
    case Column::AngleBinormalTangent: return Float(file, d.angleBinormalTangent);
    case Column::Skew: return Float(file, d.skew);
    case Column::Finite: return Whole(file, d.finite);
    case Column::Faces: return Whole(file, d.faces);
    case Column::MirroredFaces: return Whole(file, d.mirroredFaces);
    case Column::DegenerateFaces: return Whole(file, d.degenerateFaces);
    case Column::Seam: return Whole(file, d.seam);
    case Column::Flagged: return Whole(file, d.Flagged());
    // These four cases read through fileTangent, which must not be null here. The caller makes
    // sure of that with NeedsFileTangents before it writes a table. The two cases after them read
    // the diagnostics instead.
    case Column::FileTangentX: return Float(file, fileTangent[0]);
    case Column::FileTangentY: return Float(file, fileTangent[1]);
    case Column::FileTangentZ: return Float(file, fileTangent[2]);
    case Column::FileTangentW: return Float(file, fileTangent[3]);
    case Column::FileTangentAngle: return Float(file, d.fileTangentAngle);
    case Column::FileTangentWAgrees: return Whole(file, d.fileHandednessAgrees);
  }
  // The switch has no default, so a compiler that checks switches over enums can point out a new
  // column that lacks a case.
  return false;
}

}  // namespace

// The same run as the group "default", 15 columns from index to v; a change to one belongs in the
// other too.
std::vector<Column> DefaultColumns() {
  std::vector<Column> columns;
  AddRun(Column::Index, Column::V, &columns);
  return columns;
}

// Names are collected in a local list and moved out only at the end, so a refused list leaves
// `columns` untouched. "u,position" gives u, position_x, position_y, position_z; a name given
// twice gives its column twice.
bool ParseColumns(const std::string& list, std::vector<Column>* columns, std::string* refused) {
  std::vector<Column> parsed;
  std::string_view rest = list;
  for (;;) {
    const size_t comma = rest.find(',');
    // Without a comma the position is npos, and substr then takes all that is left. An empty list
    // therefore gives one empty name, which matches nothing and is refused. Spaces are not
    // trimmed, so "u, v" is refused for " v".
    const std::string_view name = rest.substr(0, comma);
    bool known = false;
    for (const Named& named : kColumns) {
      if (name == named.name) {
        parsed.push_back(named.column);
        known = true;
      }
    }
    // No group shares its name with a column, so a name is matched by one of the two loops at
    // most.
    for (const Group& group : kGroups) {
      if (name == group.name) {
        AddRun(group.first, group.last, &parsed);
        known = true;
      }
    }
    if (!known) {
      *refused = std::string(name);
      return false;
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma this leaves an empty rest, and the next round refuses it as an empty
    // name.
    rest = rest.substr(comma + 1);
  }
  *columns = std::move(parsed);
  return true;
}

// Relies on the file tangent columns being the last in the enum: a column added after them would
// count as one of them. It includes the angle and the w agreement, which mean nothing without
// tangents to compare.
bool NeedsFileTangents(const std::vector<Column>& columns) {
  for (Column column : columns) {
    if (static_cast<int>(column) >= static_cast<int>(Column::FileTangentX)) return true;
  }
  return false;
}

// Written out by hand and not built from kColumns or kGroups, so a new name has to be added here
// as well.
const char* ColumnHelp() {
  return "                     default: index, position, normal, binormal, tangent\n"
         "                       (each _x, _y, _z), u, v\n"
         "                     handedness: w = sign((N x B) . T), 1, -1 (0: none)\n"
         "                     stored_tangent: _x, _y, _z (B made orthogonal to N,\n"
         "                       normalised), _w (w)\n"
         "                     angles: angle_normal_binormal, angle_normal_tangent,\n"
         "                       angle_binormal_tangent (degrees), skew (the largest\n"
         "                       one's distance from 90)\n"
         "                     finite, faces, mirrored_faces, degenerate_faces, seam,\n"
         "                       flagged\n"
         "                     diagnostics: handedness to flagged; all: default and\n"
         "                       diagnostics\n"
         "                     file: file_tangent_x, _y, _z, _w (the mesh file's own),\n"
         "                       file_tangent_angle, file_tangent_w_agrees\n";
}

// The number of rows comes from the diagnostics, so `vertices` must hold at least as many entries,
// and `fileTangents`, when given, four floats for each. True means that the stream took the text;
// the caller still has to flush it to learn whether it arrived.
bool WriteFramesTable(FILE* file, const std::vector<Column>& columns, const TangentVertex* vertices,
                      const FrameDiagnostics& diagnostics, const float* fileTangents) {
  for (size_t c = 0; c < columns.size(); ++c) {
    // The comma goes in front of each name but the first, so no line ends in one; the rows below
    // do the same.
    if (std::fprintf(file, c == 0 ? "%s" : ",%s", NameOf(columns[c])) < 0) return false;
  }
  if (std::fputc('\n', file) == EOF) return false;
  const size_t count = diagnostics.vertices.size();
  for (size_t i = 0; i < count; ++i) {
    // Vertex 2 has floats 8 to 11. Null is kept as null rather than offset, and is fine as long as
    // no column reads it.
    const float* fileTangent = fileTangents != nullptr ? fileTangents + 4 * i : nullptr;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0 && std::fputc(',', file) == EOF) return false;
      if (!Cell(file, columns[c], static_cast<long>(i), vertices[i], diagnostics.vertices[i], fileTangent)) return false;
    }
    if (std::fputc('\n', file) == EOF) return false;
  }
  return true;
}

// The header is fixed text, so its order has to be kept in step with the three writes below: the
// face and its corners (4), the floats (10) and the flags (3), 17 cells in all.
bool WriteFacesTable(FILE* file, const FrameDiagnostics& diagnostics) {
  if (std::fputs("face,corner_0,corner_1,corner_2,uv_determinant,area,binormal_x,binormal_y,binormal_z,"
                 "tangent_x,tangent_y,tangent_z,binormal_weight,tangent_weight,zero_area,degenerate_uv,mirrored\n",
                 file) < 0) {
    return false;
  }
  for (size_t f = 0; f < diagnostics.faces.size(); ++f) {
    const FaceDiagnostics& face = diagnostics.faces[f];
    if (std::fprintf(file, "%zu,%u,%u,%u", f, face.corners[0], face.corners[1], face.corners[2]) < 0) return false;
    // Gathered in header order so that one loop can send them through Float, which gives NaNs the
    // same spelling as in the frames table.
    const float values[] = {face.determinant, face.area,          face.binormal.x,      face.binormal.y,
                            face.binormal.z,  face.tangent.x,     face.tangent.y,       face.tangent.z,
                            face.binormalWeight, face.tangentWeight};
    for (float value : values) {
      if (std::fputc(',', file) == EOF || !Float(file, value)) return false;
    }
    if (std::fprintf(file, ",%d,%d,%d\n", face.zeroArea, face.degenerateUv, face.mirrored) < 0) return false;
  }
  return true;
}

// Prints seven lines whichever branches are taken. It judges nothing itself: the counts and the
// verdict come from `check`, and the tolerance is only quoted in the text.
void PrintCheck(FILE* out, const FrameCheck& check, bool hasFileTangents, float toleranceDegrees) {
  std::fprintf(out, "mesh: %d vertices, %d faces\n", check.vertices, check.faces);
  if (check.nonFinite > 0) {
    std::fprintf(out, "non-finite frames: %d (the first at vertex %d)\n", check.nonFinite, check.firstNonFinite);
  } else {
    std::fprintf(out, "non-finite frames: 0\n");
  }
  std::fprintf(out, "faces: %d with degenerate texture coordinates, %d of zero area, %d mirrored\n",
               check.degenerateUvFaces, check.zeroAreaFaces, check.mirroredFaces);
  std::fprintf(out, "vertices: %d on a seam of mirrored faces, %d of negative handedness\n", check.seamVertices,
               check.negativeHandedness);
  // A negative vertex stands for no finite frame to measure, so the skew value is printed only
  // when there is a vertex to go with it.
  if (check.largestSkewVertex >= 0) {
    std::fprintf(out, "largest skew: %.2f degrees off a right angle, at vertex %d\n",
                 static_cast<double>(check.largestSkew), check.largestSkewVertex);
  } else {
    std::fprintf(out, "largest skew: none (no finite frame)\n");
  }
  // Asked first, because a mesh without tangents could also have no disagreements and would then
  // be described as compared and agreeing.
  if (!hasFileTangents) {
    std::fprintf(out, "stored tangents: none in the mesh\n");
  } else if (check.disagreements == 0) {
    std::fprintf(out, "stored tangents: %d compared, all within %g degrees and of the same w\n", check.fileTangents,
                 static_cast<double>(toleranceDegrees));
  } else {
    // Left without a line end, since the largest angle may still follow; the newline after the
    // inner test closes the line either way.
    std::fprintf(out, "stored tangents: %d compared, %d beyond %g degrees or of the other w", check.fileTangents,
                 check.disagreements, static_cast<double>(toleranceDegrees));
    if (check.largestAngleVertex >= 0) {
      std::fprintf(out, ", the largest %.2f degrees at vertex %d", static_cast<double>(check.largestAngle),
                   check.largestAngleVertex);
    }
    std::fputc('\n', out);
  }
  std::fprintf(out, "check: %s\n", check.passed ? "passed" : "failed");
}

}  // namespace snapshot
